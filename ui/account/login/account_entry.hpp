// What the account screens need beyond the app scope: the account API client, the
// site settings in effect, login completion, the device id renewal, the proxy settings
// load and the quit request. Start-up (or a test) installs them once; until the app
// scope carries the API client itself, the pages reach it here.
#pragma once

#include "ui/foundation/api/account_records.hpp"
#include "ui/foundation/api/api_settings.hpp"
#include "ui/foundation/api/site_settings.hpp"

#include <functional>

class QWidget;

namespace kelvra::ui {

class ApiClient;
struct AppScope;

struct AccountEntry {
  // Overrides of the app scope's client and site settings (tests, tools).
  ApiClient* api = nullptr;
  std::function<SiteSettings()> siteSettings;
  // Replaces the login completion of ui/foundation/login (tests): stores the account,
  // sends "setup" and goes to "/home" (reports its own failures).
  std::function<void(AppScope& scope, QWidget* context, const LoginResult& result)> completeLogin;
  // Takes a new device id and saves it.
  std::function<void(AppScope& scope)> refreshDeviceId;
  // Replaces loading the saved proxy settings into the shared state (not awaited).
  std::function<void(AppScope& scope)> loadProxySettings;
  // Asks the window host to end the application.
  std::function<void()> quit;
  // The support contacts of the server-address help (deployment settings).
  QString supportEmail = supportContactsFromEnvironment().email;
  QString supportChat = supportContactsFromEnvironment().chat;
};

// The installed services; unset members fall back to the defaults of account_entry.cpp.
AccountEntry& accountEntry();

// The calls the pages make, each through the installed service or its default.
// The client of the installed services, else the app scope's.
ApiClient* accountApi(AppScope& scope);
// The site settings of the shared proxy settings state (its defaults until loaded).
SiteSettings currentSiteSettings(AppScope& scope);
void runCompleteLogin(AppScope& scope, QWidget* context, const LoginResult& result);
void runRefreshDeviceId(AppScope& scope);
void runLoadProxySettings(AppScope& scope);
void requestQuit();

}  // namespace kelvra::ui
