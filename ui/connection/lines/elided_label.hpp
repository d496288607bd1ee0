// A one-line plain-text label that paints its text cut with an ellipsis to fit its width
// (the text itself stays whole, for the accessible name).
#pragma once

#include <QLabel>

namespace kelvra::ui {

class PaintedElidedLabel : public QLabel {
 public:
  explicit PaintedElidedLabel(const QString& text, QWidget* parent = nullptr);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString full_;
};

}  // namespace kelvra::ui
