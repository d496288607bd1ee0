// kelvra: the desktop program. Owns the QApplication, installs the window host's
// services, attaches the bridge and starts the interface (which makes the account API
// client from the KELVRA_API_* settings).
#include "host/service_bridge.hpp"
#include "host/window_host.hpp"
#include "ui/foundation/app/kelvra_app.hpp"
#include "ui/foundation/app/app_window.hpp"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <memory>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("kelvra"));
  QApplication::setApplicationName(QStringLiteral("kelvra"));
  QApplication::setApplicationDisplayName(QStringLiteral("Kelvra"));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0"));

  kelvra::host::WindowHost windowHost;
  kelvra::ui::installHostServices(&windowHost);
  kelvra::host::ServiceBridge bridge;

  std::unique_ptr<kelvra::ui::KelvraApp> app;
  kelvra::ui::KelvraApp::start(bridge, [&app](std::unique_ptr<kelvra::ui::KelvraApp> started) { app = std::move(started); });

  // KELVRA_QUIT_AFTER_MS: quit after that many milliseconds (checks of the window).
  if (const QByteArray after = qgetenv("KELVRA_QUIT_AFTER_MS"); !after.isEmpty()) {
    bool ok = false;
    const int ms = after.toInt(&ok);
    if (ok && ms >= 0) QTimer::singleShot(ms, &application, [&app] {
        if (app) {
          const auto& window = app->window();
          qInfo("window \"%s\" %dx%d minimum %dx%d visible %d", qPrintable(window.windowTitle()), window.width(),
                window.height(), window.minimumWidth(), window.minimumHeight(), window.isVisible() ? 1 : 0);
        }
        QApplication::quit();
      });
  }
  const int status = QApplication::exec();
  app.reset();
  bridge.shutdown();
  kelvra::ui::installHostServices(nullptr);
  return status;
}
