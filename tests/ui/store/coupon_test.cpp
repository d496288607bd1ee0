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
// Drives the coupons page against a scripted or demo account service and compares the cards, the
// overlay notice and the stored profile. A slot scripts an answer where it needs one, opens the
// page, waits with QTRY for the network answer, then clicks or refreshes. Two kinds of time are in
// play: network answers arrive in real time through the event loop, while notices expire on the
// fixture's clock, which moves only through advance(). The script must be set before the page
// opens, because opening it starts the load.
QList<qint64> ids(const CouponPage& page) {
  QList<qint64> out;
  for (const auto& c : page.coupons()) out.push_back(c.id);
  return out;
}
// Builds one entry of the service's list. The number in flow counts 1024 to the M and 1024000 to
// the G, so 2048000 shows as 2G, and money is in hundredths.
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
  // Runs before each slot, so neither scripts nor redeemed coupons carry over from one slot to the
  // next.
  void init() {
    fx = std::make_unique<StoreFixture>();
    fx->app->account.setUserProfile(makeProfile(3, QStringLiteral("user@kelvra.test")));
  }
  // Runs after a failed slot too, so the window and the server are gone before the next init().
  void cleanup() { fx.reset(); }

  void cardsInOrderWithTheirTexts() {
    fx->server->script(
        "/api_v2/coupons_list",
        ScriptedAnswer::with_data(
            ojson::array({coupon(1, "close", 0, 0, 0, "soon"), coupon(2, "open", 1250, 5, 0, "2025-03-07"),
                          coupon(3, "open", 0, 3, 2048000, "2099-12-31T23:59:59"),
                          coupon(4, "over", -1, 0, 512000, "2020-01-01"), coupon(5, "weird", 0, 0, 0, "2020-01-01")})));
    inEachLanguage([&](Language language) {
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      auto* page = openCoupons();
      // Checked without waiting: the notice must be up as soon as the page opens, before the
      // service has answered.
      QCOMPARE(fx->notice(), QStringLiteral("loading"));
      // The service sent 1 to 5. The open coupons 3 and 2 move to the front, and the others keep
      // the order in which they were sent.
      QTRY_COMPARE(ids(*page), (QList<qint64>{3, 2, 1, 4, 5}));
      QTRY_VERIFY(!fx->overlay().isShowing());
      QCOMPARE(labelText(page, "coupon_3_status"), says(" (Pending)", " (待使用)"));
      QCOMPARE(labelText(page, "coupon_1_status"), says(" (Used)", " (已使用)"));
      QCOMPARE(labelText(page, "coupon_4_status"), says(" (invalid)", " (已过期)"));
      // A status the page does not know is shown as it was received.
      QCOMPARE(labelText(page, "coupon_5_status"), QStringLiteral(" (weird)"));
      QCOMPARE(labelText(page, "coupon_3_days"), says("3day's VIP", "3天的线路套餐"));
      QCOMPARE(labelText(page, "coupon_3_flow"), says("Traffic Flow:2G", "流量:2G"));
      QCOMPARE(labelText(page, "coupon_1_flow"), says("Traffic Flow:0M", "流量:0M"));
      // Coupon 1 grants 0 days, so there is no days line, although its flow of 0 is still written
      // as 0M.
      QVERIFY(!page->findChild<QLabel*>("coupon_1_days"));
      // Coupon 2 also has a flow of 0, but it carries money, and a money coupon gets no traffic
      // line.
      QVERIFY(!page->findChild<QLabel*>("coupon_2_flow"));
      // The date loses its leading zeros: 2025-03-07 becomes 2025-3-7. Coupon 1's validity,
      // "soon", is not a date, so it gets no expiry line.
      QCOMPARE(labelText(page, "coupon_2_expiry"), says("expiry date:2025-3-7", "有效期:2025-3-7"));
      QVERIFY(!page->findChild<QLabel*>("coupon_1_expiry"));
      QVERIFY(page->findChild<QPushButton*>("coupon_2_redeem"));
      QVERIFY(!page->findChild<QPushButton*>("coupon_1_redeem"));
      saveScreenshot(fx->app->window.get(), "store_coupons");
    });
  }

  // A money coupon shows its sum in the shortest decimal form (1250 gives 12.5).
  void moneyInItsShortestForm() {
    fx->server->script("/api_v2/coupons_list",
                       ScriptedAnswer::with_data(ojson::array({coupon(2, "open", 1250, 5, 0, "2025-03-07")})));
    inEachLanguage([&](Language language) {
      auto* page = openCoupons();
      QTRY_COMPARE(ids(*page), (QList<qint64>{2}));
      QCOMPARE(labelText(page, "coupon_2_money"),
               QString::fromUtf8(language == Language::Chinese ? " 12.5元" : " 12.5Dollar"));
    });
  }

  void redeemClosesTheCouponAndReplacesTheProfile() {
    // Reads days, traffic packs and money from the server's demo account, so the checks see what
    // was really credited and not what the page shows.
    const auto account = [this] {
      nlohmann::ordered_json profile;
      fx->server->with_demo([&](kelvra::test::DemoAccount& demo) { profile = demo.profile(); });
      return QList<qint64>{profile["time"].get<qint64>(), profile["pflow"].get<qint64>(),
                           profile["money"].get<qint64>()};
    };
    const QList<qint64> before = account();
    auto* page = openCoupons();
    // No list is scripted here, so these are the demo account's own four coupons.
    QTRY_COMPARE(ids(*page), (QList<qint64>{4, 1, 2, 3}));
    QTRY_VERIFY(!fx->overlay().isShowing());
    page->findChild<QPushButton*>("coupon_1_redeem")->click();
    QCOMPARE(fx->notice(), t::loadingDots.text());
    QTRY_COMPARE(fx->notice(), t::convertSuccess.text());
    QCOMPARE(fx->overlay().currentKind(), NoticeKind::Success);
    // The redeemed coupon is closed in place: it stays at index 1 and is not sorted behind the
    // open ones.
    QCOMPARE(page->coupons()[1].id, 1);
    QCOMPARE(page->coupons()[1].status, QStringLiteral("close"));
    QVERIFY(!page->findChild<QPushButton*>("coupon_1_redeem"));
    QCOMPARE(labelText(page, "coupon_1_status"), " (" + t::used.text() + ")");
    // The demo account's profile, with the coupon's three days added; the coupon's
    // traffic went to the traffic packs.
    QCOMPARE(fx->app->account.profile()->uid, 10001);
    QCOMPARE(fx->app->account.profile()->time, 33);
    // The coupon adds 3 days and 1024000, which is 1G, to the packs; the money must not move.
    QCOMPARE(account(), (QList<qint64>{before[0] + 3, before[1] + 1024000, before[2]}));
    const auto body = fx->bodies("/api_v2/coupons");
    QCOMPARE(body.size(), std::size_t{1});
    QCOMPARE(body[0]["id"], 1);
    // The request carries uid 42 while the profile afterwards has 10001, so it was sent with the
    // profile held before the redeem.
    QCOMPARE(body[0]["uid"], 42);
    // The success notice keeps its own time.
    fx->app->clock.advance(1999);
    QCOMPARE(fx->notice(), t::convertSuccess.text());
    // The notice lasts 2000 ms: still up at 1999, gone one millisecond later.
    fx->app->clock.advance(1);
    QVERIFY(!fx->overlay().isShowing());

    // A money coupon is worth its money, nothing else.
    page->findChild<QPushButton*>("coupon_4_redeem")->click();
    QTRY_COMPARE(fx->notice(), t::convertSuccess.text());
    // The days and packs are still those left by the first coupon; the second adds 500, which is
    // 5.00, to the money.
    QCOMPARE(account(), (QList<qint64>{before[0] + 3, before[1] + 1024000, before[2] + 500}));
  }

  void expiredCouponSaysInvalidAndTheMessageStays() {
    fx->server->script("/api_v2/coupons_list",
                       ScriptedAnswer::with_data(ojson::array({coupon(3, "open", 0, 1, 512000, "2020-01-01")})));
    fx->server->script("/api_v2/coupons", ScriptedAnswer::with_data(nullptr, 1026));
    auto* page = openCoupons();
    QTRY_COMPARE(ids(*page), (QList<qint64>{3}));
    QTRY_VERIFY(!fx->overlay().isShowing());
    // The button is there although the date is long past: the page goes by the status "open" and
    // leaves the refusal to the service.
    page->findChild<QPushButton*>("coupon_3_redeem")->click();
    QTRY_COMPARE(fx->notice(), t::invalid.text());
    // The real wait lets a late answer arrive and the clock step lets any timer run out, so
    // neither may remove the message.
    QTest::qWait(50);
    fx->app->clock.advance(10000);
    QCOMPARE(fx->notice(), t::invalid.text());
    // A refused redeem must not close the coupon on the page.
    QCOMPARE(page->coupons().front().status, QStringLiteral("open"));
    saveScreenshot(fx->app->window.get(), "store_coupon_invalid");
  }

  void loadAnswers() {
    // A code: the message stays, the list too.
    auto* page = openCoupons();
    QTRY_COMPARE(page->coupons().size(), qsizetype(4));
    fx->server->script("/api_v2/coupons_list", ScriptedAnswer::with_data(nullptr, 1006));
    page->refreshCoupons();
    QTRY_COMPARE(fx->notice(), QStringLiteral("Error Code :1006"));
    // Gives the end of the load time to act, since a late dismissal of the overlay would take the
    // error away.
    QTest::qWait(50);
    QCOMPARE(fx->notice(), QStringLiteral("Error Code :1006"));
    QCOMPARE(page->coupons().size(), qsizetype(4));
    // An unreadable answer: "Inner Error".
    fx->server->script("/api_v2/coupons_list", ScriptedAnswer::with_data(ojson::array({{{"id", "x"}}})));
    page->refreshCoupons();
    QTRY_COMPARE(fx->notice(), t::innerError.text());
    // A list whose id is text is rejected as a whole, and the four coupons loaded before stay.
    QCOMPARE(page->coupons().size(), qsizetype(4));
    // A successful empty list empties the page.
    fx->server->script("/api_v2/coupons_list", ScriptedAnswer::with_data(ojson::array()));
    // An empty list in a good answer is a valid result, unlike the two failures above, and so it
    // does replace the coupons.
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
