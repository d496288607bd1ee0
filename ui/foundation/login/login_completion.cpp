/*
 * Carries a successful login from the server's answer to the home page. completeLogin stores the
 * user, pins and token, then has the site settings loaded; its callback calls handOver, which
 * reads the stored values back, builds the two documents and sends them over the bridge. Each
 * failure goes through endInError, and both endings report through answerLater. The steps are
 * asynchronous and hold the scope by reference, so the scope must outlive them.
 */
#include "ui/foundation/login/login_completion.hpp"

#include "core/account/body_key.hpp"
#include "ui/foundation/api/account_records.hpp"
#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"
#include "ui/foundation/common/diagnostic_log.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/config/config.hpp"
#include "ui/foundation/config/surface_env.hpp"
#include "ui/foundation/login/system_conf.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/storage/local_files.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/storage/storage_notices.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kelvra::ui {

namespace {

using Done = std::function<void(LoginCompletion)>;

// Runs `done` later, unless the page has gone by then.
void answerLater(QPointer<QObject> page, const Done& done, LoginCompletion outcome) {
  if (!done) return;
  // Goes through the event loop, so `done` does not run inside the call that reached the end. A
  // page that is null at this moment means there is nothing to watch and `done` runs anyway; a
  // page that disappears between now and the timer silences it.
  QTimer::singleShot(0, [page, guarded = !page.isNull(), done, outcome] {
    if (guarded && !page) return;
    done(outcome);
  });
}

void endInError(AppScope& scope, QPointer<QObject> page, const Done& done, const QString& why) {
  logError() << "login completion:" << why;
  // The scope's overlay comes first, then the one belonging to the page. With neither, the error
  // is still logged and answered, just not shown.
  LoadingOverlay* overlay = scope.overlay ? scope.overlay : loadingOverlayOf(qobject_cast<QWidget*>(page.data()));
  if (overlay) overlay->showNotice(NoticeKind::ShortError, foundation_texts::innerError.text());
  answerLater(page, done, LoginCompletion::InnerError);
}

// The two documents to the window host; home when it takes them, then `notice` (if any)
// over home: a move closes the dialogs of the page it leaves.
void handOver(AppScope& scope, QPointer<QObject> page, const Done& done, const QString& notice) {
  // completeLogin has checked `api` and `proxySettings` before coming here; they are dereferenced
  // without another test.
  ApiClient& api = *scope.api;
  const QString config = configJson(scope.proxySettings->config());
  // A missing profile becomes zeros for the id and both counters, and a missing secret an empty
  // token, rather than an error.
  const UserProfile profile = scope.account.profile().value_or(UserProfile{});
  SurfaceEnv env;
  env.host = api.currentHost();
  env.rpath = scope.files.rootPath();
  env.token = scope.account.sessionSecret().value_or(QString());
  env.user = {profile.uid, profile.flow, profile.pflow};
  env.device_info = QString::fromStdString(deviceInfoJson(api.device()).dump());
  // The only failure possible here is device information that is not a JSON object.
  const auto sealed = encryptedSurfaceEnv(env, account::body_key());
  if (!sealed) return endInError(scope, page, done, QStringLiteral("the environment document cannot be written"));
  // Remembers whether there was a page at all, since a null pointer in the callback could
  // otherwise mean either "none was given" or "it has gone".
  const bool guarded = !page.isNull();
  bridgeSetup(scope.bridge, *sealed, config,
              [&scope, page, guarded, done, notice](std::expected<bool, BridgeFailure> answer) {
                if (guarded && !page) return;
                // A bridge failure and a plain false answer are treated alike: the user stays and
                // no navigation happens.
                if (!answer || !*answer)
                  return endInError(scope, page, done, QStringLiteral("the window host refused \"setup\""));
                if (scope.router) scope.router->open(QStringLiteral("/home"));
                if (!notice.isEmpty() && scope.dialogs)
                  showNoticeDialog(*scope.dialogs, QStringLiteral("rulesNotUpdatedDialog"), notice);
                answerLater(page, done, LoginCompletion::Home);
              });
}

}  // namespace

// Takes a snapshot: the hosts are those the client holds at this call, so a later change of host
// is not reflected in the result.
ProxySettingsSources proxySettingsSources(const Preferences& preferences, const ApiClient& api) {
  ProxySettingsSources sources;
  sources.proxy_mode = preferences.readProxyMode();
  sources.dns_choice = preferences.readDnsChoice();
  sources.run_mode = preferences.readRunMode();
  sources.current_host = api.currentHost();
  sources.backup_hosts = api.backupHosts();
  return sources;
}

void completeLogin(AppScope& scope, const LoginResult& result, QObject* page,
                   std::function<void(LoginCompletion)> done) {
  QPointer<QObject> guard(page);
  if (!scope.api || !scope.proxySettings)
    return endInError(scope, guard, done, QStringLiteral("no account client or proxy settings"));
  ApiClient& api = *scope.api;
  ProxySettingsState& state = *scope.proxySettings;
  // The Config a login writes starts from the saved proxy settings.
  if (!state.loaded()) state.loadProxySettings(proxySettingsSources(scope.preferences, api));

  // These must be set before handOver runs, because it takes the id, counters and token of the
  // environment document from the account state and not from `result`.
  scope.account.setUserProfile(result.userInfo);
  scope.account.setSessionSecret(result.secret);
  // Set before loadSystemConf is handed the same client.
  api.setPins(result.finger);
  // A failed save ends the login here, but the profile, secret and pins set above stay in place.
  if (!scope.preferences.saveToken(result.userInfo.token))
    return endInError(scope, guard, done, QStringLiteral("the login token cannot be saved"));

  const SystemConfPlaces places{api, scope.preferences, scope.files.rootPath(), scope.files.ruleDir()};
  loadSystemConf(state, places, result.userInfo.uid, result.version, page,
                 [&scope, guard, done](const SystemConfReport& report) {
                   // The login goes on with the previous rules; the user learns why they stay.
                   const bool rulesKept = report.outcome == SystemConfOutcome::RulesNotUpdated;
                   // Reached for every reported outcome; only RulesNotUpdated brings a notice, and
                   // an empty text opens no dialog.
                   handOver(scope, guard, done, rulesKept ? rulesNotUpdatedNotice(report.problem) : QString());
                 });
}

}  // namespace kelvra::ui
