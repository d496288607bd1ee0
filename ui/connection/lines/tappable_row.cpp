/*
 * A frame that acts as a button, calling tap() on a left click released inside it.
 */
#include "ui/connection/lines/tappable_row.hpp"

#include <QMouseEvent>

namespace kelvra::ui {

TappableRow::TappableRow(const QString& objectName, std::function<void()> tap, QWidget* parent)
    : QFrame(parent), tap_(std::move(tap)) {
  setObjectName(objectName);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps the hover colour off child widgets.
  setStyleSheet(QStringLiteral("#%1:hover{background:#f3f6fc;}").arg(objectName));
}

void TappableRow::mouseReleaseEvent(QMouseEvent* event) {
  // A release dragged outside the row does not count.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

}  // namespace kelvra::ui
