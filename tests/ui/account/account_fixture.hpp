// The account screens against the test account service: the test app (recording
// bridge, manual clock, window), one account service on loopback with the demo account
// (password changed to one the forms accept), the account API client and the proxy
// settings state installed for the pages. Quit requests are counted, not carried out.
#pragma once

#include "tests/ui/api/api_fixture.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/account/login/account_entry.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kelvra::ui::test {

inline constexpr char kDemoEmail[] = "demo@kelvra.test";
inline constexpr char kDemoPassword[] = "demo1234";
inline constexpr int kWaitMs = 20000;

class AccountFixture {
  ApiFixture api_;
  kelvra::test::AccountServer* server_ = nullptr;

 public:
  AccountFixture() {
    server_ = &api_.addServer();
    server_->with_demo([](kelvra::test::DemoAccount& demo) { demo.options().password = kDemoPassword; });
    const QString host = ApiFixture::host(*server_);
    client = api_.client(host, {}, host, host);
    app.scope.api = client.get();
    app.scope.proxySettings = &proxySettings;
    site = defaultSiteSettings();
    site.sys.email = QStringLiteral("help@kelvra.test");
    site.sys.telegram = QStringLiteral("@kelvra_help");
    AccountEntry& entry = accountEntry();
    entry = AccountEntry{};
    entry.api = client.get();
    entry.quit = [this] { ++quits; };
    entry.siteSettings = [this] { return site; };
  }
  ~AccountFixture() { accountEntry() = AccountEntry{}; }

  kelvra::test::AccountServer& server() { return *server_; }
  Router& router() { return app.window->router(); }
  LoadingOverlay& overlay() { return app.window->overlay(); }
  DialogHost& dialogs() { return app.window->dialogs(); }

  // Pages that left the router go at the next turn of the loop; they go now, so that a
  // name finds the control of the page on screen.
  template <class T = QWidget>
  T* find(const QString& name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return app.window->findChild<T*>(name);
  }
  void click(const QString& name) {
    auto* button = find<QPushButton>(name);
    QVERIFY2(button, qPrintable(name));
    button->click();
  }
  void type(const QString& name, const QString& text) {
    auto* edit = find<QLineEdit>(name);
    QVERIFY2(edit, qPrintable(name));
    edit->setText(text);
  }
  // Requests that reached the service at `target`.
  int requestsTo(const std::string& target) {
    int n = 0;
    for (const auto& r : server_->requests()) n += r.target == target ? 1 : 0;
    return n;
  }
  // A tap on the mask of the top dialog, outside its content.
  void tapOutsideDialog() {
    QWidget* content = dialogs().topContent();
    QVERIFY(content);
    QTest::mouseClick(content->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
  }
  static kelvra::test::ScriptedAnswer answer(int code, nlohmann::json data = nullptr) {
    kelvra::test::ScriptedAnswer a;
    a.envelope = {{"code", code}, {"msg", "refused"}, {"data", data}};
    return a;
  }
  // The demo account's login result (for the scripted answers that carry one).
  nlohmann::json loginResult() {
    nlohmann::json result;
    server_->with_demo([&](kelvra::test::DemoAccount& demo) {
      result = {{"version", "1"},
                {"secret", "demo-token"},
                {"user_info", demo.profile()},
                {"finger", nlohmann::json::array()}};
    });
    return result;
  }

  ProxySettingsState proxySettings;
  TestApp app;
  std::unique_ptr<ApiClient> client;
  SiteSettings site;
  int quits = 0;
};

}  // namespace kelvra::ui::test
