// Start-up and the application root. In order: read the saved token, resolve the device
// id and set up the account API client (awaited), then create the shared states
// (AccountState, LinesState, ConnectionState wired to both, ProxySettingsState), the
// window and the router at "/splash"; the window options are applied without waiting.
#pragma once

#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/home_redirect.hpp"

#include <functional>
#include <memory>

namespace kelvra::ui {

class ApiAccountService;
class ApiClient;
class AppWindow;
class ConnectionState;
class ProxySettingsState;
class HostServices;
class TimerScheduler;

// The parts of start-up that other modules provide.
struct StartupHooks {
  // Sets up the account API client; `hasToken` tells whether a login token was saved.
  // Runs `ready` once done. Without a hook start-up goes straight on.
  std::function<void(bool hasToken, const QString& deviceId, std::function<void()> ready)> initApiClient;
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
  // The program's start-up: the app makes the account API client itself (the settings
  // of apiClientOptionsFromEnvironment; unusable or missing ones leave a client that
  // reaches no host) and sends the account-service requests through it.
  static void start(HostBridge& bridge, std::function<void(std::unique_ptr<KelvraApp>)> started);

  AppScope& scope() { return *scope_; }
  AppWindow& window() { return *window_; }
  const QString& deviceId() const { return device_id_; }

 private:
  KelvraApp();
  // `accountService` null: the app's own API client and service (made by initApiClient).
  static void begin(HostBridge& bridge, AccountService* accountService, StartupHooks hooks,
                    std::function<void(std::unique_ptr<KelvraApp>)> started);
  void initApiClient(HostBridge& bridge, const QString& deviceId, std::function<void()> ready);
  void build(HostBridge& bridge, AccountService& accountService);

  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<ApiAccountService> api_service_;
  std::unique_ptr<LocalFiles> files_;
  std::unique_ptr<TimerScheduler> scheduler_;
  std::unique_ptr<AccountState> account_;
  std::unique_ptr<LinesState> lines_;
  std::unique_ptr<ConnectionState> connection_;
  std::unique_ptr<ProxySettingsState> proxy_settings_;
  std::unique_ptr<AppScope> scope_;
  std::unique_ptr<AppWindow> window_;
  QString device_id_;
};

}  // namespace kelvra::ui
