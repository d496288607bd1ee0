// The coupons page against the test account service: order and texts of the cards, a
// redeem that closes the coupon and replaces the profile, the 1026 answer and the
// load failures.
#include "tests/ui/store/store_fixture.hpp"
#include "ui/account/store/coupon_page.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/store/store_texts.hpp"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;
namespace t = kelvra::ui::store_texts;
using ojson = nlohmann::ordered_json;
using kelvra::test::ScriptedAnswer;

namespace {
QList<qint64> ids(const CouponPage& page) {
  QList<qint64> out;
  for (const auto& c : page.coupons()) out.push_back(c.id);
  return out;
}
ojson coupon(int id, const char* status, std::int64_t money, std::int64_t time, std::int64_t flow,
             const char* validity) {
  return {{"id", id},
          {"name", "Coupon " + std::to_string(id)},
          {"flow", flow},
          {"money", money},
          {"status", status},
          {"time", time},
          {"validity", validity}};
}
}  // namespace

class CouponTest : public QObject {
  Q_OBJECT
  std::unique_ptr<StoreFixture> fx;

  CouponPage* openCoupons() {
    return fx->open<CouponPage>(QStringLiteral("/coupon_page"), [](StoreEnv env) { return new CouponPage(env); });
  }

 private slots:
  void init() {
    fx = std::make_unique<StoreFixture>();
    fx->app->account.setUserProfile(makeProfile(3, QStringLiteral("user@kelvra.test")));
  }
  void cleanup() { fx.reset(); }

  void cardsInOrderWithTheirTexts() {
    fx->server->script(
        "/api_v2/coupons_list",
        ScriptedAnswer::with_data(
            ojson::array({coupon(1, "close", 0, 0, 0, "soon"), coupon(2, "open", 1250, 5, 0, "2025-03-07"),
                          coupon(3, "open", 0, 3, 2048000, "2099-12-31T23:59:59"),
                          coupon(4, "over", -1, 0, 512000, "2020-01-01"), coupon(5, "weird", 0, 0, 0, "2020-01-01")})));
    inEachLanguage([&](Language) {
      auto* page = openCoupons();
      QCOMPARE(fx->notice(), QStringLiteral("loading"));
      QTRY_COMPARE(ids(*page), (QList<qint64>{3, 2, 1, 4, 5}));
      QTRY_VERIFY(!fx->overlay().isShowing());
      QCOMPARE(labelText(page, "coupon_3_status"), " (" + t::pending.text() + ")");
      QCOMPARE(labelText(page, "coupon_1_status"), " (" + t::used.text() + ")");
      QCOMPARE(labelText(page, "coupon_4_status"), " (" + t::invalid.text() + ")");
      QCOMPARE(labelText(page, "coupon_5_status"), QStringLiteral(" (weird)"));
      QCOMPARE(labelText(page, "coupon_3_days"), "3" + t::daysVip.text());
      QCOMPARE(labelText(page, "coupon_3_flow"), t::trafficFlow.text() + ":2G");
      QCOMPARE(labelText(page, "coupon_1_flow"), t::trafficFlow.text() + ":0M");
      QVERIFY(!page->findChild<QLabel*>("coupon_1_days"));
      QCOMPARE(labelText(page, "coupon_2_money"), " 12.5" + t::dollar.text());
      QVERIFY(!page->findChild<QLabel*>("coupon_2_flow"));
      QCOMPARE(labelText(page, "coupon_2_expiry"), t::expiryDate.text() + "2025-3-7");
      QVERIFY(!page->findChild<QLabel*>("coupon_1_expiry"));
      QVERIFY(page->findChild<QPushButton*>("coupon_2_redeem"));
      QVERIFY(!page->findChild<QPushButton*>("coupon_1_redeem"));
      saveScreenshot(fx->app->window.get(), "store_coupons");
    });
  }

  void redeemClosesTheCouponAndReplacesTheProfile() {
    auto* page = openCoupons();
    QTRY_COMPARE(ids(*page), (QList<qint64>{1, 2, 3}));
    QTRY_VERIFY(!fx->overlay().isShowing());
    page->findChild<QPushButton*>("coupon_1_redeem")->click();
    QCOMPARE(fx->notice(), t::loadingDots.text());
    QTRY_COMPARE(fx->notice(), t::convertSuccess.text());
    QCOMPARE(fx->overlay().currentKind(), NoticeKind::Success);
    QCOMPARE(page->coupons().front().status, QStringLiteral("close"));
    QVERIFY(!page->findChild<QPushButton*>("coupon_1_redeem"));
    QCOMPARE(labelText(page, "coupon_1_status"), " (" + t::used.text() + ")");
    // The demo account's profile, with the coupon's three days added.
    QCOMPARE(fx->app->account.profile()->uid, 10001);
    QCOMPARE(fx->app->account.profile()->time, 33);
    const auto body = fx->bodies("/api_v2/coupons");
    QCOMPARE(body.size(), std::size_t{1});
    QCOMPARE(body[0]["id"], 1);
    QCOMPARE(body[0]["uid"], 42);
    // The success notice keeps its own time.
    fx->app->clock.advance(1999);
    QCOMPARE(fx->notice(), t::convertSuccess.text());
    fx->app->clock.advance(1);
    QVERIFY(!fx->overlay().isShowing());
  }

  void expiredCouponSaysInvalidAndTheMessageStays() {
    fx->server->script("/api_v2/coupons_list",
                       ScriptedAnswer::with_data(ojson::array({coupon(3, "open", 0, 1, 512000, "2020-01-01")})));
    fx->server->script("/api_v2/coupons", ScriptedAnswer::with_data(nullptr, 1026));
    auto* page = openCoupons();
    QTRY_COMPARE(ids(*page), (QList<qint64>{3}));
    QTRY_VERIFY(!fx->overlay().isShowing());
    page->findChild<QPushButton*>("coupon_3_redeem")->click();
    QTRY_COMPARE(fx->notice(), t::invalid.text());
    QTest::qWait(50);
    fx->app->clock.advance(10000);
    QCOMPARE(fx->notice(), t::invalid.text());
    QCOMPARE(page->coupons().front().status, QStringLiteral("open"));
    saveScreenshot(fx->app->window.get(), "store_coupon_invalid");
  }

  void loadAnswers() {
    // A code: the message stays, the list too.
    auto* page = openCoupons();
    QTRY_COMPARE(page->coupons().size(), qsizetype(3));
    fx->server->script("/api_v2/coupons_list", ScriptedAnswer::with_data(nullptr, 1006));
    page->refreshCoupons();
    QTRY_COMPARE(fx->notice(), QStringLiteral("Error Code :1006"));
    QTest::qWait(50);
    QCOMPARE(fx->notice(), QStringLiteral("Error Code :1006"));
    QCOMPARE(page->coupons().size(), qsizetype(3));
    // An unreadable answer: "Inner Error".
    fx->server->script("/api_v2/coupons_list", ScriptedAnswer::with_data(ojson::array({{{"id", "x"}}})));
    page->refreshCoupons();
    QTRY_COMPARE(fx->notice(), t::innerError.text());
    QCOMPARE(page->coupons().size(), qsizetype(3));
    // A successful empty list empties the page.
    fx->server->script("/api_v2/coupons_list", ScriptedAnswer::with_data(ojson::array()));
    page->refreshCoupons();
    QTRY_VERIFY(page->coupons().isEmpty());
    QTRY_VERIFY(page->findChild<QLabel*>("couponListEmpty"));
    QCOMPARE(labelText(page, "couponListEmpty"), t::noCoupon.text());
    inEachLanguage([&](Language) {
      openCoupons();
      QTRY_VERIFY(!fx->overlay().isShowing());
      saveScreenshot(fx->app->window.get(), "store_coupons_empty");
    });
  }
};

QTEST_MAIN(CouponTest)
#include "coupon_test.moc"
