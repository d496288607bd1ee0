// The purchase-duration dialog of a dedicated line: "Static & Exclusive", the months
// picker (whole numbers from `minimum` to 12) and the Cancle / Ok buttons.
#pragma once

#include <QWidget>

#include <functional>

class QSpinBox;

namespace kelvra::ui {

class DurationDialog : public QWidget {
  Q_OBJECT
 public:
  // `onOk` gets the value shown; `onCancel` runs for Cancle. Neither closes the dialog.
  DurationDialog(int minimum, int maximum, int shown, std::function<void(int)> onOk, std::function<void()> onCancel,
                 QWidget* parent = nullptr);
  QSpinBox* picker() const { return picker_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSpinBox* picker_;
};

}  // namespace kelvra::ui
