/*
 * Runs start-up as a chain of callbacks and owns what it creates. The new app sits in a shared
 * holder while the device id and, where needed, the API client are prepared; then build creates
 * the states, the scope and the window, and the app is moved out to the caller. Later objects
 * refer to earlier ones, so both the order of creation and the order of the members matter.
 */
#include "ui/foundation/app/kelvra_app.hpp"

#include "ui/foundation/api/api_account_service.hpp"
#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/app/app_window.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/bridge/device_loader.hpp"
#include "ui/foundation/common/host_services.hpp"
#include "ui/foundation/common/scheduler.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/storage/local_files.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/storage/storage_notices.hpp"

#include <QDir>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace kelvra::ui {

// Defined here because the unique_ptr members need complete types to be destroyed. After the
// window, the members go in reverse order of declaration, so the scope goes before the states it
// refers to.
KelvraApp::~KelvraApp() {
  // The window and its pages go before the states they show.
  window_.reset();
}

KelvraApp::KelvraApp() = default;

void KelvraApp::start(HostBridge& bridge, AccountService& accountService, StartupHooks hooks,
                      std::function<void(std::unique_ptr<KelvraApp>)> started) {
  begin(bridge, &accountService, std::move(hooks), std::move(started));
}

// The null service and empty hooks make begin take the branch that creates the app's own client.
void KelvraApp::start(HostBridge& bridge, std::function<void(std::unique_ptr<KelvraApp>)> started) {
  begin(bridge, nullptr, {}, std::move(started));
}

void KelvraApp::begin(HostBridge& bridge, AccountService* accountService, StartupHooks hooks,
                      std::function<void(std::unique_ptr<KelvraApp>)> started) {
  // The app travels through the asynchronous steps in this holder until its owner takes it.
  auto holder = std::make_shared<std::unique_ptr<KelvraApp>>(new KelvraApp);
  // Stays valid across the steps: moving the unique_ptr does not move the app itself.
  KelvraApp& app = **holder;
  app.preferences_ = Preferences::openIn(hostServices().configFolder());
  auto files = LocalFiles::fromHost(hostServices());
  // If the host gives no usable folders, the files go to the temporary directory and start-up
  // continues.
  app.files_ = std::make_unique<LocalFiles>(files ? *files : LocalFiles(QDir::tempPath()));
  // Read before the id is resolved, because the token decides whether a saved id may be reused.
  const bool hasToken = app.preferences_->readToken().has_value();
  resolveDeviceId(bridge, *app.preferences_, hasToken,
                  [holder, &bridge, accountService, hooks, hasToken, started = std::move(started)](QString id) mutable {
                    (*holder)->device_id_ = id;
                    // The copy of the holder keeps the app alive until this step runs.
                    auto finish = [holder, &bridge, accountService, started = std::move(started)]() mutable {
                      KelvraApp& ready = **holder;
                      // The app's own service is dereferenced only when none was passed in, and on
                      // that path initApiClient has created it by now.
                      ready.build(bridge, accountService ? *accountService : *ready.api_service_);
                      // Empties the holder, so this step must run once only.
                      started(std::move(*holder));
                    };
                    // A hook takes precedence, then the app's own client; with a service passed in
                    // and no hook, the app is built straight away.
                    if (hooks.initApiClient) hooks.initApiClient(hasToken, id, std::move(finish));
                    else if (!accountService) (*holder)->initApiClient(bridge, id, std::move(finish));
                    else finish();
                  });
}

// The callback below captures `this` as a plain pointer; that holds because `ready` carries the
// holder that owns the app.
void KelvraApp::initApiClient(HostBridge& bridge, const QString& deviceId, std::function<void()> ready) {
  auto options = apiClientOptionsFromEnvironment();
  if (!options) qWarning("account API settings unusable (%s); no account host is reached", qPrintable(options.error()));
  // The id is resolved and saved as "uuid" already: loadDevice reads it back rather than
  // asking the window host again, and the resolved id is the one used in any case.
  loadDevice(
      bridge, *preferences_, systemDeviceFacts(), true,
      [this, deviceId, clientOptions = options.value_or(ApiClientOptions{}), ready = std::move(ready)](Device device) {
        device.did = deviceId;
        api_ = std::make_unique<ApiClient>(*preferences_, clientOptions, std::move(device));
        // Built on the client, and declared after it so that it is destroyed first.
        api_service_ = std::make_unique<ApiAccountService>(*api_);
        ready();
      });
}

void KelvraApp::build(HostBridge& bridge, AccountService& accountService) {
  scheduler_ = std::make_unique<TimerScheduler>();
  account_ = std::make_unique<AccountState>(accountService, *preferences_);
  lines_ = std::make_unique<LinesState>(accountService);
  // Plain pointers for the callbacks below. The connection state is declared after both states and
  // so is destroyed before them.
  LinesState* lines = lines_.get();
  AccountState* account = account_.get();
  connection_ = std::make_unique<ConnectionState>(
      bridge,
      [lines](const QString& tag, qint64 delay) {
        // Clamped before narrowing: a delay of 3000000000 becomes 2147483647 instead of wrapping
        // to a negative number.
        lines->setLineDelay(tag, static_cast<int>(std::clamp<qint64>(delay, INT_MIN, INT_MAX)));
      },
      [account](qint64 flow, qint64 pflow) {
        // Applied first, so the remaining traffic returned already counts this sync.
        account->applyTrafficSync(flow, pflow);
        return account->remainingTraffic();
      });
  proxy_settings_ = std::make_unique<ProxySettingsState>();
  ConnectionState* connection = connection_.get();
  scope_ = std::make_unique<AppScope>(
      AppScope{bridge, accountService, *preferences_, *files_, *scheduler_, *account_, *lines_, [connection] {
                 // Evaluated when the source is called, not here, so the redirect sees the current
                 // status; no current line gives an empty tag.
                 const auto& line = connection->currentLine();
                 return ConnectionFacts{connection->status() == KelvraStatus::Connected, line ? line->tag : QString()};
               }});
  scope_->connectionState = connection;
  // Null when the account service came from outside, since no client was made then.
  scope_->api = api_.get();
  scope_->proxySettings = proxy_settings_.get();
  window_ = std::make_unique<AppWindow>(*scope_, *scheduler_);
  // Waits for the event loop, so the first location is opened before the window is shown. With the
  // window as context, the call is dropped if the window is destroyed first.
  QTimer::singleShot(0, window_.get(), [window = window_.get()] { window->initWindow(); });
  // Must follow the window's creation, which is what sets the scope's dialogs.
  if (const QStringList notices = startupNotices(*preferences_); !notices.isEmpty() && scope_->dialogs)
    QTimer::singleShot(0, window_.get(), [dialogs = scope_->dialogs, text = notices.join(QStringLiteral("\n\n"))] {
      showNoticeDialog(*dialogs, QStringLiteral("startupNoticeDialog"), text);
    });
  // Comes last because the page opened here may use the whole scope.
  window_->router().open(QString::fromLatin1(Router::kInitialLocation));
}

}  // namespace kelvra::ui
