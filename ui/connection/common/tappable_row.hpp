// A row of a list or a form that runs its action on a click anywhere inside it.
#pragma once

#include <QFrame>

#include <functional>

namespace kelvra::ui {

class TappableRow : public QFrame {
 public:
  TappableRow(const QString& objectName, std::function<void()> tap, QWidget* parent = nullptr);
  void tap() const {
    if (tap_) tap_();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> tap_;
};

}  // namespace kelvra::ui
