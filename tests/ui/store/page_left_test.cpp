// A page left while its request runs takes its progress notice with it: the store's
// coupons (list and redeem), the market's Refresh, the order records, the ticket pages
// and the agent page, each against a test account service that answers late.
#include "tests/ui/store/store_fixture.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/shell/page_notice.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;
using kelvra::test::ScriptedAnswer;

namespace {

// Keeps the answer back long enough for the page to be left first.
ScriptedAnswer late() {
  ScriptedAnswer answer;
  answer.demo_body = true;
  answer.delay = std::chrono::milliseconds(1500);
  return answer;
}

}  // namespace

class PageLeftTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    registerPage(QStringLiteral("/start_page"),
                 [](AppScope&, const RouteArgs&) -> QWidget* { return new QLabel(QStringLiteral("start")); });
  }

  void theNoticeGoesWithThePage_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("button");  // pressed to start the request; none: it starts by itself
    QTest::newRow("coupons") << "/coupon_page" << "/api_v2/coupons_list" << "";
    QTest::newRow("market refresh") << "/market" << "/api_v2/package_list" << "refreshButton";
    QTest::newRow("order records") << "/profit_record_page" << "/api_v2/order_list" << "";
    QTest::newRow("ticket list refresh") << "/work_order_list" << "/api_v2/list_order" << "ticketListRefresh";
    QTest::newRow("agent") << "/agent" << "/api_v2/agent_detail" << "";
  }
  void theNoticeGoesWithThePage() {
    QFETCH(QString, route);
    QFETCH(QString, path);
    QFETCH(QString, button);
    StoreFixture fx;
    fx.app->account.setUserProfile(makeProfile(3));
    if (route == "/market") fx.proxySettings->setPackageList(PackageList{});
    Router& router = fx.app->window->router();
    router.open(QStringLiteral("/start_page"));
    fx.server->script(path.toStdString(), late());
    router.push(route);
    if (!button.isEmpty()) {
      QTRY_VERIFY(router.currentWidget()->findChild<QAbstractButton*>(button));
      router.currentWidget()->findChild<QAbstractButton*>(button)->click();
    }
    QTRY_COMPARE(fx.overlay().currentKind(), std::optional(NoticeKind::Progress));
    router.back();
    QTRY_VERIFY(!fx.overlay().isShowing());
    QCOMPARE(router.currentLocation(), QStringLiteral("/start_page"));
    // The late answer finds no page and shows nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!fx.bodies(path.toStdString()).empty(), 30000);
    QTest::qWait(1800);
    QVERIFY(!fx.overlay().isShowing());
  }

  void aNoticeOfALivingPageStays() {
    TestApp app;
    auto* page = new QWidget;
    const auto token = showPageNotice(page, &app.window->overlay(), NoticeKind::Progress, QStringLiteral("loading"));
    QVERIFY(token);
    auto* other = new QWidget;
    delete other;
    QCOMPARE(app.window->overlay().currentToken(), token);
    // A later notice is not the page's: the page going leaves it.
    const NoticeToken later = app.window->overlay().showNotice(NoticeKind::Error, QStringLiteral("later"));
    delete page;
    QCOMPARE(app.window->overlay().currentToken(), std::optional(later));
  }
};

QTEST_MAIN(PageLeftTest)
#include "page_left_test.moc"
