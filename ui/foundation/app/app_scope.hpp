// What every page can reach: the shared states, the stores, the bridge and the window's
// layers. One per process, made at start-up; pages get it from their route.
#pragma once

#include "ui/foundation/app/home_redirect.hpp"

namespace kelvra::ui {

class AccountService;
class AccountState;
class DialogHost;
class HostBridge;
class LinesState;
class LoadingOverlay;
class LocalFiles;
class Preferences;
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
  ConnectionFactsSource connection;
  Router* router = nullptr;
  LoadingOverlay* overlay = nullptr;
  DialogHost* dialogs = nullptr;
};

}  // namespace kelvra::ui
