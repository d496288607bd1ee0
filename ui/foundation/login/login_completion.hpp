// Where every successful login ends (the token login at start, the visitor start, the
// login and register pages): completeLogin stores the user, the pins and the token,
// loads the site settings of the answer's configuration version (loadSystemConf), writes
// the service's two documents and hands them to the window host with "setup". When the
// host takes them the router opens "/home"; otherwise the short error notice
// "Inner Error" is shown and the user stays on the calling page.
#pragma once

#include "ui/foundation/config/proxy_settings_state.hpp"

#include <QObject>

#include <functional>

namespace kelvra::ui {

struct AppScope;
struct LoginResult;
class ApiClient;
class Preferences;

// The proxy settings a login starts from: the saved preferences and the client's hosts.
ProxySettingsSources proxySettingsSources(const Preferences& preferences, const ApiClient& api);

enum class LoginCompletion {
  Home,        // "setup" answered true; the router went to "/home"
  InnerError,  // the notice was shown; the user stays
};

// `page` is the calling page: when it goes away before the end, the completion stops
// (no "setup", no navigation, no `done`). `done` (optional) runs once, later.
// The scope needs `api` and `proxySettings`; without them the completion ends in the
// error notice.
void completeLogin(AppScope& scope, const LoginResult& result, QObject* page,
                   std::function<void(LoginCompletion)> done = {});

}  // namespace kelvra::ui
