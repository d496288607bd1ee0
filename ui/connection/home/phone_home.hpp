// The phone home ("/phone_home"): the lines list and the account page in two bottom
// tabs and a floating quick-connect button. Two seconds after it is set up it hands a
// running connection to the connect page for "empty".
#pragma once

#include <QWidget>

#include <functional>

class QStackedWidget;

namespace kelvra::ui {

struct AppScope;

class PhoneHomePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kAliveCheckMs = 1000;
  static constexpr int kReopenConnectMs = 2000;

  explicit PhoneHomePage(AppScope& scope, QWidget* parent = nullptr);
  QStackedWidget* tabs() const { return tabs_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  AppScope& scope_;
  QStackedWidget* tabs_;
  std::function<void()> place_quick_;
};

}  // namespace kelvra::ui
