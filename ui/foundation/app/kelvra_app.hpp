// Start-up and the application root. In order: read the saved token, resolve the device
// id and set up the account API client (awaited), then create the shared states, the
// window and the router at "/splash"; the window options are applied without waiting.
#pragma once

#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/home_redirect.hpp"

#include <functional>
#include <memory>

namespace kelvra::ui {

class AppWindow;
class HostServices;
class TimerScheduler;

// The parts of start-up that other modules provide.
struct StartupHooks {
  // Sets up the account API client; `hasToken` tells whether a login token was saved.
  // Runs `ready` once done. Without a hook start-up goes straight on.
  std::function<void(bool hasToken, const QString& deviceId, std::function<void()> ready)> initApiClient;
  // Creates the connection state for the scope (first look-up) and gives what the
  // "/home" redirect reads of it. Without a hook the connection reads as idle.
  std::function<ConnectionFactsSource(AppScope& scope)> createConnectionState;
};

class KelvraApp {
 public:
  ~KelvraApp();
  KelvraApp(const KelvraApp&) = delete;
  KelvraApp& operator=(const KelvraApp&) = delete;

  // Starts the interface; `started` gets the running app (the caller keeps it alive).
  // The host services must be installed before.
  static void start(HostBridge& bridge, AccountService& accountService, StartupHooks hooks,
                    std::function<void(std::unique_ptr<KelvraApp>)> started);

  AppScope& scope() { return *scope_; }
  AppWindow& window() { return *window_; }
  const QString& deviceId() const { return device_id_; }

 private:
  KelvraApp() = default;
  void build(HostBridge& bridge, AccountService& accountService, const StartupHooks& hooks);

  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<LocalFiles> files_;
  std::unique_ptr<TimerScheduler> scheduler_;
  std::unique_ptr<AccountState> account_;
  std::unique_ptr<LinesState> lines_;
  std::unique_ptr<AppScope> scope_;
  std::unique_ptr<AppWindow> window_;
  QString device_id_;
};

}  // namespace kelvra::ui
