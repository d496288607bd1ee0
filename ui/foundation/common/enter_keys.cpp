#include "ui/foundation/common/enter_keys.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace kelvra::ui {
namespace {

class EnterKeys : public QObject {
 public:
  EnterKeys(QWidget* container, QAbstractButton* submit) : QObject(container), container_(container), submit_(submit) {
    container->installEventFilter(this);
  }

 protected:
  // A key a focused widget leaves unused travels up to its parents, so the container
  // sees Enter from a line edit or a plain button here.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != container_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    QWidget* focus = QApplication::focusWidget();
    if (auto* button = qobject_cast<QAbstractButton*>(focus);
        button && container_->isAncestorOf(button) && button->isEnabled()) {
      button->click();
      return true;
    }
    if (submit_ && submit_->isEnabled() && submit_->isVisible()) {
      submit_->click();
      return true;
    }
    return false;
  }

 private:
  QWidget* container_;
  QPointer<QAbstractButton> submit_;
};

}  // namespace

void pressOnEnter(QWidget* container, QAbstractButton* submit) {
  if (container) new EnterKeys(container, submit);
}

}  // namespace kelvra::ui
