// What every page can reach: the shared states, the stores, the bridge and the window's
// layers. One per process, made at start-up; pages get it from their route.
#pragma once

#include "ui/foundation/app/home_redirect.hpp"

namespace kelvra::ui {

class AccountService;
class ApiClient;
class AccountState;
class ConnectionState;
class DialogHost;
class HostBridge;
class LinesState;
class LoadingOverlay;
class LocalFiles;
class Preferences;
class ProxySettingsState;
class Router;
class Scheduler;

struct AppScope {
  HostBridge& bridge;
  AccountService& accountService;
  Preferences& preferences;
  LocalFiles& files;
  Scheduler& scheduler;
  AccountState& account;
  LinesState& lines;
  // What the "/home" redirect reads of the connection (from connectionState in the
  // program; set directly by tests without one).
  ConnectionFactsSource connection;
  ConnectionState* connectionState = nullptr;
  // The account API client (pages call it as *scope.api); set by start-up, and by tests
  // that talk to a test account service.
  ApiClient* api = nullptr;
  ProxySettingsState* proxySettings = nullptr;
  Router* router = nullptr;
  LoadingOverlay* overlay = nullptr;
  DialogHost* dialogs = nullptr;
};

}  // namespace kelvra::ui
