// Set-up of the store page tests: the whole interface (TestApp) with a real account API
// client talking to the test account service (its demo account) on loopback, the
// app-wide package list and short checkout periods.
#pragma once

#include "tests/ui/api/api_fixture.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/store/store_env.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QLabel>
#include <QTest>

#include <functional>
#include <memory>

namespace kelvra::ui::test {

// The text of the label named `name` below `root`, or a text that says it is missing.
inline QString labelText(QWidget* root, const QString& name) {
  auto* label = root->findChild<QLabel*>(name);
  return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

struct StoreFixture {
  StoreFixture() {
    kelvra::test::install_test_body_key();
    server = &api.addServer();
    client = api.client(ApiFixture::host(*server));
    app = std::make_unique<TestApp>();
    app->scope.api = client.get();
    clearPackages();
  }

  StoreEnv env() { return StoreEnv{app->scope, timings}; }
  // A new proxy settings state: no package list cached.
  void clearPackages() {
    proxySettings = std::make_unique<ProxySettingsState>();
    app->scope.proxySettings = proxySettings.get();
  }
  const std::optional<PackageList>& packages() const { return proxySettings->packageList(); }

  // Shows the page that `build` makes at `path` through the router.
  template <class Page>
  Page* open(const QString& path, std::function<Page*(StoreEnv)> build) {
    registerPage(path, [this, build](AppScope&, const RouteArgs&) -> QWidget* { return build(env()); });
    app->window->router().open(path);
    auto* page = qobject_cast<Page*>(app->window->router().currentWidget());
    return page;
  }

  // The decrypted bodies of the requests to `path`, in arrival order.
  std::vector<nlohmann::json> bodies(const std::string& path) const {
    std::vector<nlohmann::json> out;
    for (const auto& request : server->requests())
      if (request.target == path) out.push_back(request.json);
    return out;
  }

  // The same bodies with their keys in the order they were sent.
  std::vector<nlohmann::ordered_json> orderedBodies(const std::string& path) const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& request : server->requests())
      if (request.target == path && request.plain)
        out.push_back(nlohmann::ordered_json::parse(*request.plain, nullptr, false));
    return out;
  }

  LoadingOverlay& overlay() const { return app->window->overlay(); }
  DialogHost& dialogs() const { return app->window->dialogs(); }
  QString notice() const { return overlay().isShowing() ? overlay().currentText() : QString(); }

  ApiFixture api;
  kelvra::test::AccountServer* server = nullptr;
  std::unique_ptr<ApiClient> client;
  CheckoutTimings timings{10000, {10, std::chrono::milliseconds(40)}};
  std::unique_ptr<TestApp> app;
  std::unique_ptr<ProxySettingsState> proxySettings;
};

}  // namespace kelvra::ui::test
