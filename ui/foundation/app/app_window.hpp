// The program's one window: title "Kelvra", 960 x 720 at start, centred, never smaller
// than 460 x 640. It holds the router, the dialog layers above it and the loading
// overlay above everything; Esc and Alt+Left act as the back key.
#pragma once

#include <QWidget>

namespace kelvra::ui {

struct AppScope;
class DialogHost;
class LoadingOverlay;
class Router;
class Scheduler;

class AppWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr QSize kStartSize{960, 720};
  static constexpr QSize kMinimumSize{460, 640};

  AppWindow(AppScope& scope, Scheduler& scheduler);

  Router& router() const { return *router_; }
  LoadingOverlay& overlay() const { return *overlay_; }
  DialogHost& dialogs() const { return *dialogs_; }

  // Applies the start options (normal frame, not full screen, maximized or minimized,
  // the start size centred on the screen, the minimum size), then shows the window
  // active with the keyboard focus.
  void initWindow();

 private:
  Router* router_;
  DialogHost* dialogs_;
  LoadingOverlay* overlay_;
};

}  // namespace kelvra::ui
