// The store's four routes build their pages through the route table when the scope has
// an account API client, and the error page without one.
#include "tests/ui/store/store_fixture.hpp"
#include "ui/account/store/coupon_page.hpp"
#include "ui/account/store/market_page.hpp"
#include "ui/account/store/order_records_page.hpp"
#include "ui/connection/special/my_special_line_page.hpp"

#include <QtTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

// Opens the same four paths twice through one router, first with the fixture's client in the scope
// and then with none, and tells the pages apart by object name.
class StoreRoutesTest : public QObject {
  Q_OBJECT
 private slots:
  void routesBuildTheirPages() {
    StoreFixture fx;
    // The profile is in place before the first route opens, so the pages are built with a user in
    // the account state.
    fx.app->account.setUserProfile(makeProfile(2, QStringLiteral("user@kelvra.test")));
    auto& router = fx.app->window->router();
    const std::pair<QString, const char*> routes[] = {{"/market", "marketPage"},
                                                      {"/coupon_page", "couponPage"},
                                                      {"/profit_record_page", "profitRecordPage"},
                                                      {"/my_special_line", "mySpecialLinePage"}};
    for (const auto& [path, name] : routes) {
      router.open(path);
      QVERIFY2(router.currentWidget() && router.currentWidget()->objectName() == QLatin1String(name), qPrintable(path));
    }
    // The loop ended on /my_special_line, so that page is still the current one.
    QVERIFY(qobject_cast<MySpecialLinePage*>(router.currentWidget()));
    // Clearing the pointer is enough to change what the routes build, as they look at the scope on
    // each opening. The client itself stays alive in the fixture.
    fx.app->scope.api = nullptr;
    for (const auto& [path, name] : routes) {
      router.open(path);
      QVERIFY2(router.currentWidget() && router.currentWidget()->objectName() != QLatin1String(name), qPrintable(path));
    }
  }
};

QTEST_MAIN(StoreRoutesTest)
#include "store_routes_test.moc"
