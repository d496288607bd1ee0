// The desktop program's body, hostable by main() and by tests in their own process: the
// window host's platform services, the service bridge (which runs kelvra_service as its
// child) and the interface. The QApplication belongs to the caller and must exist first.
// Shutting down (or destroying the program) closes the interface, then stops the service.
#pragma once

#include "host/service_bridge.hpp"
#include "host/window_host.hpp"

#include <QObject>

#include <functional>
#include <memory>

namespace kelvra::ui {
class KelvraApp;
}

namespace kelvra::host {

class DesktopProgram : public QObject {
  Q_OBJECT
 public:
  explicit DesktopProgram(ServiceBridgePeriods periods = {}, QObject* parent = nullptr);
  ~DesktopProgram() override;

  // The application's names and version, as the program sets them on its QApplication.
  static void applyApplicationSettings();
  // The whole program: QApplication, start, the event loop, shutdown. main() calls it.
  // SIGTERM, SIGHUP and SIGINT quit the event loop, so the shutdown still happens.
  static int run(int argc, char* argv[]);

  // Installs the window host's services and starts the interface; started() follows once
  // the window exists. Calling it twice does nothing more.
  void start();
  // KELVRA_QUIT_AFTER_MS: prints the window's title and size and quits the application
  // after that many milliseconds. Nothing when the setting is missing or not a number.
  void quitAfterFromEnvironment();
  // Closes the interface and stops the service (bounded wait). Safe to call more than once.
  void shutdown();

  // The running interface, null before started() and after shutdown().
  ui::KelvraApp* app() const { return app_.get(); }
  ServiceBridge& bridge() { return bridge_; }

 signals:
  void started();

 private:
  WindowHost window_host_;
  ServiceBridge bridge_;
  std::unique_ptr<ui::KelvraApp> app_;
  bool starting_ = false;
  bool services_installed_ = false;
};

}  // namespace kelvra::host
