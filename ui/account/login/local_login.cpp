/*
 * Turns a successful login answer into a running session: it fills the account state, saves the
 * token, sets the client's pins, sends the setup call over the bridge and opens the home page. The
 * steps run straight through, without waiting for the bridge to reply.
 */
#include "ui/account/login/local_login.hpp"

#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"
#include "ui/foundation/config/config.hpp"
#include "ui/foundation/config/surface_env.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/storage/local_files.hpp"
#include "ui/foundation/storage/preferences.hpp"

namespace kelvra::ui {

// The client may be null: the pins are then skipped, the host stays empty and the device info
// becomes "{}". The profile and secret are stored before "/home" opens, so the page finds them in
// place.
void completeLoginLocally(AppScope& scope, ApiClient* api, const LoginResult& result) {
  const UserProfile& user = result.userInfo;
  scope.account.setUserProfile(user);
  scope.account.setSessionSecret(result.secret);
  scope.preferences.saveToken(user.token);
  // An empty finger leaves the client's present pins untouched instead of clearing them.
  if (api && !result.finger.isEmpty()) api->setPins(result.finger);

  SurfaceEnv env;
  env.host = api ? api->currentHost() : QString();
  env.rpath = scope.files.rootPath();
  // The environment carries the session secret as its token, whereas the preferences above store
  // the profile's token; the two are separate values of the answer.
  env.token = result.secret;
  env.user = {user.uid, user.flow, user.pflow};
  env.device_info = api ? QString::fromStdString(deviceInfoJson(api->device()).dump()) : QStringLiteral("{}");
  const auto envText = surfaceEnvJson(env);
  // When the environment cannot be turned into JSON, an empty string is sent in its place. The
  // empty callback drops the reply, so the outcome of the setup does not hold back the navigation
  // below.
  bridgeSetup(scope.bridge, envText ? *envText : QString(), configJson(defaultConfig()), [](auto) {});
  if (scope.router) scope.router->open(QStringLiteral("/home"));
}

}  // namespace kelvra::ui
