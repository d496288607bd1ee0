// A row or card that acts as one button: a click anywhere in it, Enter or Space while it
// has the keyboard focus, and a screen reader's press action all do the same thing.
// Its content is laid out inside it like any widget's; a style sheet on its object name
// draws its background.
#pragma once

#include <QAbstractButton>

#include <functional>

namespace kelvra::ui {

class PressRow : public QAbstractButton {
  Q_OBJECT
 public:
  PressRow(const QString& objectName, std::function<void()> press, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kelvra::ui
