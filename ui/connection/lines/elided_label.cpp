/*
 * Paints the stored text by hand and shortens it at each paint, so a resize needs no change to the
 * text.
 */
#include "ui/connection/lines/elided_label.hpp"

#include <QPainter>

namespace kelvra::ui {

PaintedElidedLabel::PaintedElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_(text) {
  setTextFormat(Qt::PlainText);
  setAccessibleName(text);
  // Ignored makes layouts disregard the text's full width, so a long text cannot force its
  // container wider.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize PaintedElidedLabel::minimumSizeHint() const { return {20, QLabel::minimumSizeHint().height()}; }

void PaintedElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  const QRect box = contentsRect();
  painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(full_, Qt::ElideRight, box.width()));
}

}  // namespace kelvra::ui
