// A one-line plain-text label that cuts its text with an ellipsis to fit its width.
#pragma once

#include <QLabel>

namespace kelvra::ui {

class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString full_;
};

}  // namespace kelvra::ui
