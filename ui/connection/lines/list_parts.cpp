/*
 * Paints the card and the chip directly with QPainter. A chip's colour goes through setTextLook()
 * into its palette, and paintEvent() reads it back for the border, so text and border match.
 */
#include "ui/connection/lines/list_parts.hpp"

#include <QPainter>
#include <QPainterPath>

namespace kelvra::ui {

namespace {

const QColor kCardBackground(Qt::white);
const QColor kCardBorder(0xe1, 0xe5, 0xee);
const QColor kCardHeader(0xee, 0xf2, 0xfa);
constexpr qreal kCardRadius = 8;
constexpr qreal kChipRadius = 4;

}  // namespace

ListCard::ListCard(const QString& objectName, QWidget* parent) : QFrame(parent) {
  setObjectName(objectName);
  setContentsMargins(1, 1, 1, 1);  // inside the border
}

void ListCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the border sharp and
  // inside the widget.
  outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
  painter.fillPath(outline, kCardBackground);
  if (header_) {
    painter.save();
    // Clipping gives the band the card's rounded top corners; restore() lifts it before the border
    // is drawn.
    painter.setClipPath(outline);
    // bottom() is the last row inside: a header at y 1 with height 30 has bottom 30, so the band
    // is 31 high.
    painter.fillRect(QRect(0, 0, width(), header_->geometry().bottom() + 1), kCardHeader);
    painter.restore();
  }
  painter.setPen(QPen(kCardBorder, 1));
  painter.drawPath(outline);
}

FeatureChip::FeatureChip(const QString& feature, const QColor& colour, QWidget* parent) : QLabel(feature, parent) {
  setTextFormat(Qt::PlainText);
  setAccessibleName(feature);
  setContentsMargins(9, 1, 9, 1);
  setTextLook(*this, 11, colour);
}

void FeatureChip::paintEvent(QPaintEvent* event) {
  {
    // The inner scope ends this painter before QLabel opens its own, as a widget can have only one
    // active painter.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
  }
  QLabel::paintEvent(event);
}

void setTextLook(QWidget& widget, int pixelSize, const QColor& colour, QFont::Weight weight) {
  QFont font = widget.font();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  widget.setFont(font);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, colour);
  widget.setPalette(palette);
}

}  // namespace kelvra::ui
