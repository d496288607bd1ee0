#include "ui/foundation/app/kelvra_app.hpp"

#include "ui/foundation/app/app_window.hpp"
#include "ui/foundation/app/device_id.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/host_services.hpp"
#include "ui/foundation/common/scheduler.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/storage/local_files.hpp"
#include "ui/foundation/storage/preferences.hpp"

#include <QDir>
#include <QTimer>

namespace kelvra::ui {

KelvraApp::~KelvraApp() {
  // The window and its pages go before the states they show.
  window_.reset();
}

void KelvraApp::start(HostBridge& bridge, AccountService& accountService, StartupHooks hooks,
                      std::function<void(std::unique_ptr<KelvraApp>)> started) {
  // The app travels through the asynchronous steps in this holder until its owner takes it.
  auto holder = std::make_shared<std::unique_ptr<KelvraApp>>(new KelvraApp);
  KelvraApp& app = **holder;
  app.preferences_ = Preferences::openIn(hostServices().configFolder());
  auto files = LocalFiles::fromHost(hostServices());
  app.files_ = std::make_unique<LocalFiles>(files ? *files : LocalFiles(QDir::tempPath()));
  const bool hasToken = app.preferences_->readToken().has_value();
  resolveDeviceId(*app.preferences_, bridge, hasToken,
                  [holder, &bridge, &accountService, hooks, hasToken, started = std::move(started)](QString id) mutable {
                    (*holder)->device_id_ = id;
                    auto finish = [holder, &bridge, &accountService, hooks, started = std::move(started)]() mutable {
                      (*holder)->build(bridge, accountService, hooks);
                      started(std::move(*holder));
                    };
                    if (hooks.initApiClient) hooks.initApiClient(hasToken, id, std::move(finish));
                    else finish();
                  });
}

void KelvraApp::build(HostBridge& bridge, AccountService& accountService, const StartupHooks& hooks) {
  scheduler_ = std::make_unique<TimerScheduler>();
  account_ = std::make_unique<AccountState>(accountService, *preferences_);
  lines_ = std::make_unique<LinesState>(accountService);
  scope_ = std::make_unique<AppScope>(AppScope{bridge, accountService, *preferences_, *files_, *scheduler_, *account_,
                                               *lines_, [] { return ConnectionFacts{}; }});
  if (hooks.createConnectionState) scope_->connection = hooks.createConnectionState(*scope_);
  window_ = std::make_unique<AppWindow>(*scope_, *scheduler_);
  QTimer::singleShot(0, window_.get(), [window = window_.get()] { window->initWindow(); });
  window_->router().open(QString::fromLatin1(Router::kInitialLocation));
}

}  // namespace kelvra::ui
