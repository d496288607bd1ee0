// The frame of every page: on a window wider than 640 the side menu (240 wide) stands
// beside a column of the title bar over the page's body; at 640 or less the menu is a
// drawer that slides over the page from the left, opened by the menu button. Esc closes
// an open drawer before it acts as the back key; Enter presses the focused button.
#pragma once

#include "ui/foundation/shell/title_bar.hpp"

#include <QWidget>

#include <optional>

class QPushButton;

namespace kelvra::ui {

struct AppScope;
class SideMenu;

class AppShell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kNarrowWidth = 640;

  // `titleBar` none: an empty box stands in its place. `routeLabel`: the location whose
  // entry is lit; none lights the router's location.
  AppShell(AppScope& scope, QWidget* body, std::optional<TitleBarSpec> titleBar,
           std::optional<QString> routeLabel = std::nullopt, QWidget* parent = nullptr);

  bool isNarrow() const { return narrow_; }
  bool isDrawerOpen() const;
  void openDrawer();
  void closeDrawer();
  SideMenu* sideMenu() const { return menu_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyWidth(int width);

  QWidget* title_ = nullptr;
  QWidget* menu_holder_;
  SideMenu* menu_;
  QWidget* drawer_mask_;
  QPushButton* drawer_toggle_;
  bool narrow_ = false;
  bool laid_out_ = false;
};

}  // namespace kelvra::ui
