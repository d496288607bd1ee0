/*
 * Keeps the full text in full_ and shows a shortened copy, recomputed on each resize or text
 * change. Tooltip and accessible name carry the full text.
 */
#include "ui/foundation/common/elided_label.hpp"

#include <QFontMetrics>

namespace kelvra::ui {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setToolTip(text);
  setAccessibleName(text);
  elide();
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  setAccessibleName(text);
  elide();
}

// Room for one letter and the ellipsis; QLabel's own width hint would follow the shown text and
// stop layouts from shrinking it.
QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("M…")), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() {
  QString oneLine = full_;
  oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
  setText(fontMetrics().elidedText(oneLine, Qt::ElideRight, qMax(width(), 1)));
}

}  // namespace kelvra::ui
