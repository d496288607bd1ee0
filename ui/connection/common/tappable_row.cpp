#include "ui/connection/common/tappable_row.hpp"
#include "ui/foundation/style/colors.hpp"

#include <QMouseEvent>
#include <QPainter>

namespace kelvra::ui {

namespace {

const QColor kHoverBackground = colors::hover;

}  // namespace

TappableRow::TappableRow(const QString& objectName, std::function<void()> tap, QWidget* parent)
    : QFrame(parent), tap_(std::move(tap)) {
  setObjectName(objectName);
  setCursor(Qt::PointingHandCursor);
  // Repainted when the pointer comes and goes; painted here rather than by a style sheet
  // of its own, which every row of a long list would parse and keep.
  setAttribute(Qt::WA_Hover);
}

void TappableRow::paintEvent(QPaintEvent* event) {
  if (underMouse()) QPainter(this).fillRect(rect(), kHoverBackground);
  QFrame::paintEvent(event);
}

void TappableRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

}  // namespace kelvra::ui
