// The interface's alert dialog: an optional icon, a title, a text and a row of buttons.
// Texts are plain text. The dialog does not close itself; buttons run their actions
// (which may close it through the dialog host).
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;

namespace kelvra::ui {

enum class DialogButtonStyle { Plain, Accent, Danger };

struct DialogButton {
  QString objectName;
  QString label;
  DialogButtonStyle style = DialogButtonStyle::Plain;
  std::function<void()> action;
};

struct DialogIcon {
  enum class Shape { None, Warning, Info } shape = Shape::None;
  QColor colour;
};

class MessageDialog : public QWidget {
  Q_OBJECT
 public:
  MessageDialog(const QString& objectName, DialogIcon icon, const QString& title, const QString& text,
                std::vector<DialogButton> buttons, QWidget* parent = nullptr);

  QPushButton* button(const QString& objectName) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelvra::ui
