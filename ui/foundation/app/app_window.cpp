/*
 * Builds the main window around a router and puts the window's parts into the shared scope, then,
 * in a separate call, sizes, centres and shows it. The constructor must finish before a page is
 * opened, since pages reach the router, dialogs and overlay through that scope.
 */
#include "ui/foundation/app/app_window.hpp"

#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace kelvra::ui {

AppWindow::AppWindow(AppScope& scope, Scheduler& scheduler) : QWidget(nullptr) {
  setObjectName(QStringLiteral("appWindow"));
  setWindowTitle(QStringLiteral("Kelvra"));
  setWindowIcon(assetIcon(QStringLiteral("assets/images/app_icon.svg")));

  setAccessibleName(QStringLiteral("Kelvra"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  router_ = new Router(scope, this);
  layout->addWidget(router_);
  // Created after the router, and in this order, because Qt stacks later sibling widgets above
  // earlier ones.
  dialogs_ = new DialogHost(this);
  overlay_ = new LoadingOverlay(scheduler, this);
  scope.router = router_;
  scope.dialogs = dialogs_;
  scope.overlay = overlay_;
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, router_, &Router::back);
  }
}

void AppWindow::initWindow() {
  setWindowFlags(Qt::Window);
  // Clears just these three state bits and keeps the others.
  setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
  resize(kStartSize);
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), kStartSize);
    // On an available area of 1920 x 1040 at (0, 0) the top left corner lands at (480, 160).
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  setMinimumSize(kMinimumSize);
  // onWindowReady: restored, shown active, focused.
  showNormal();
  raise();
  activateWindow();
  setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace kelvra::ui
