// The desktop home ("/desktop_home"): the shell with the lines list as its body and the
// title-bar actions Setting, Refresh and Quickly Connect (shown while the service names
// a quick node). Setting it up lets the held host events through and shows the user's
// guide until it has been confirmed once.
#pragma once

#include <QWidget>

class QPushButton;

namespace kelvra::ui {

struct AppScope;
class LinesPage;

class DesktopHomePage : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopHomePage(AppScope& scope, QWidget* parent = nullptr);

  LinesPage* linesPage() const { return lines_; }
  void refreshNodeList();
  void openSettings();

 private:
  AppScope& scope_;
  LinesPage* lines_;
  QPushButton* quick_;
};

}  // namespace kelvra::ui
