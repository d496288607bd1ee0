/*
 * Runs the desktop application from setup to service stop. run() needs the QApplication before the
 * program object, then starts the interface, enters the event loop and shuts down once it returns.
 * The interface arrives through a callback, so app_ can still be null after start(). starting_ is
 * never reset, so one object starts at most once, even after shutdown().
 */
#include "host/desktop_program.hpp"

#include "host/shutdown_signals.hpp"

#include "ui/foundation/app/app_window.hpp"
#include "ui/foundation/app/kelvra_app.hpp"
#include "ui/foundation/common/host_services.hpp"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace kelvra::host {

DesktopProgram::DesktopProgram(ServiceBridgePeriods periods, QObject* parent) : QObject(parent), bridge_(periods) {}

DesktopProgram::~DesktopProgram() { shutdown(); }

void DesktopProgram::applyApplicationSettings() {
  QApplication::setOrganizationName(QStringLiteral("kelvra"));
  QApplication::setApplicationName(QStringLiteral("kelvra"));
  QApplication::setApplicationDisplayName(QStringLiteral("Kelvra"));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
}

int DesktopProgram::run(int argc, char* argv[]) {
  QApplication application(argc, argv);
  applyApplicationSettings();
  // Asked to end (by the session, a terminal or a service manager): quit the ordinary
  // way, so the service is stopped below rather than left running.
  ShutdownSignals shutdown_signals;
  QObject::connect(&shutdown_signals, &ShutdownSignals::received, &application, [](int signal_number) {
    qInfo("kelvra: signal %d, quitting", signal_number);
    QApplication::quit();
  });
  DesktopProgram program;
  program.start();
  program.quitAfterFromEnvironment();
  const int status = QApplication::exec();
  program.shutdown();
  return status;
}

void DesktopProgram::start() {
  if (starting_) return;
  starting_ = true;
  ui::installHostServices(&window_host_);
  services_installed_ = true;
  // The QPointer turns null if the program is destroyed before the callback runs. If it was only
  // shut down, services_installed_ is false and the delivered interface is dropped.
  QPointer<DesktopProgram> self(this);
  ui::KelvraApp::start(bridge_, [self](std::unique_ptr<ui::KelvraApp> app) {
    if (!self || !self->services_installed_) return;  // shut down while starting
    self->app_ = std::move(app);
    emit self->started();
  });
}

void DesktopProgram::quitAfterFromEnvironment() {
  const QByteArray after = qgetenv("KELVRA_QUIT_AFTER_MS");
  if (after.isEmpty()) return;
  bool ok = false;
  const int ms = after.toInt(&ok);
  // Text such as "abc" or "-5" sets no timer, while "0" is accepted and quits as soon as the event
  // loop runs.
  if (!ok || ms < 0) return;
  // Passing this as context cancels the timer if the program is destroyed first. The quit happens
  // even when no window exists yet.
  QTimer::singleShot(ms, this, [this] {
    if (app_) {
      const auto& window = app_->window();
      qInfo("window \"%s\" %dx%d minimum %dx%d visible %d", qPrintable(window.windowTitle()), window.width(),
            window.height(), window.minimumWidth(), window.minimumHeight(), window.isVisible() ? 1 : 0);
    }
    QApplication::quit();
  });
}

void DesktopProgram::shutdown() {
  // The interface goes first because it was started with a reference to bridge_. The host services
  // stay installed until both are down, and the flag keeps a repeated call from clearing them
  // again.
  app_.reset();
  bridge_.shutdown();
  if (services_installed_) {
    ui::installHostServices(nullptr);
    services_installed_ = false;
  }
}

}  // namespace kelvra::host
