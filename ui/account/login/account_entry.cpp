/*
 * Chooses, for each service the account screens call, between an installed replacement and the
 * default behaviour. The choice is made anew on every call from the one shared AccountEntry, so a
 * replacement takes effect from the next call on.
 */
#include "ui/account/login/account_entry.hpp"

#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/bridge/device_loader.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/login/login_completion.hpp"
#include "ui/foundation/storage/preferences.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

namespace kelvra::ui {

// Constructed on the first call, so it is usable whatever the order of static initialisation;
// callers get a reference and change the shared object itself.
AccountEntry& accountEntry() {
  static AccountEntry entry;
  return entry;
}

ApiClient* accountApi(AppScope& scope) {
  ApiClient* api = accountEntry().api;
  // May still be null when neither place has a client, so callers have to test it.
  return api ? api : scope.api;
}

SiteSettings currentSiteSettings(AppScope& scope) {
  const auto& entry = accountEntry();
  if (entry.siteSettings) return entry.siteSettings();
  // Falls back in order: the installed function, the shared proxy state, then the built-in
  // defaults.
  return scope.proxySettings ? scope.proxySettings->siteSettings() : defaultSiteSettings();
}

void runCompleteLogin(AppScope& scope, QWidget* context, const LoginResult& result) {
  const auto& entry = accountEntry();
  if (entry.completeLogin) return entry.completeLogin(scope, context, result);
  completeLogin(scope, result, context);
}

void runRefreshDeviceId(AppScope& scope) {
  const auto& entry = accountEntry();
  if (entry.refreshDeviceId) return entry.refreshDeviceId(scope);
  // The host's "did" first, a random id only when it has none (saved as "uuid" either way).
  if (ApiClient* api = accountApi(scope)) return refreshDeviceId(*api, scope.bridge, scope.preferences, [](bool) {});
  resolveDeviceId(scope.bridge, scope.preferences, false, [](QString) {});
}

void runLoadProxySettings(AppScope& scope) {
  const auto& entry = accountEntry();
  if (entry.loadProxySettings) return entry.loadProxySettings(scope);
  // The saved proxy settings and the client's hosts, before any login writes the Config.
  ApiClient* api = accountApi(scope);
  // Skipped once the state is loaded, so repeated calls do not load it again.
  if (api && scope.proxySettings && !scope.proxySettings->loaded())
    scope.proxySettings->loadProxySettings(proxySettingsSources(scope.preferences, *api));
}

void requestQuit() {
  const auto& entry = accountEntry();
  if (entry.quit) return entry.quit();
  // Queued, so the handler that asked, such as a dialog's button click, returns to the event loop
  // before the application quits.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace kelvra::ui
