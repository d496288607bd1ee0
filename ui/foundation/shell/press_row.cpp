#include "ui/foundation/shell/press_row.hpp"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QStyleOption>

namespace kelvra::ui {

PressRow::PressRow(const QString& objectName, std::function<void()> press, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(objectName);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setAttribute(Qt::WA_StyledBackground);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  if (press) connect(this, &QAbstractButton::clicked, this, [press = std::move(press)] { press(); });
}

// A button's own hints know nothing of a layout; the row is as big as its content.
QSize PressRow::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(40, 24); }
QSize PressRow::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }

void PressRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  if (!hasFocus()) return;
  // The keyboard user must see which row Enter would press.
  QStyleOptionFocusRect focus;
  focus.initFrom(this);
  focus.rect = rect().adjusted(2, 2, -2, -2);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void PressRow::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    event->accept();
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

}  // namespace kelvra::ui
