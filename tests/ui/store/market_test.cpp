// The market against the test account service: sections and VIP groups with the tab
// jump, the card texts, the VIP-days rule of traffic packages, the bind-e-mail advice and
// the months picker of a dedicated line, and checkout with its order polling.
#include "tests/ui/store/store_fixture.hpp"
#include "ui/account/store/market_page.hpp"
#include "ui/foundation/store/store_texts.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QtTest>

#include "ui/foundation/store/duration_dialog.hpp"

using namespace kelvra::ui;
using namespace kelvra::ui::test;
namespace t = kelvra::ui::store_texts;
using ojson = nlohmann::ordered_json;

namespace {

// Drives the market page from package list to paid order against the test account service and
// checks what the user sees and what is sent. A purchase starts with a tap on a card, may stop at
// a dialog, then sends the checkout, opens the payment page, waits 10 seconds on the fixture's
// clock and polls the order in real time. Slots must therefore wait for the opened address before
// they advance that clock. The package list outlives the page, so a slot that needs a new load
// clears it first.
ojson vip(int id, int period, std::int64_t price, std::int64_t flow = 102400000) {
  return {{"id", id},         {"package_name", "VIP " + std::to_string(id)},
          {"node_count", 8},  {"device_limit", 3},
          {"period", period}, {"flow", flow},
          {"price", price},   {"tag", "vip_" + std::to_string(id)}};
}

// Month: 1, 2; quarter: 3 (90 days), 4 (60 days, kept in the quarter group); year: 5, 6.
ojson groupedList() {
  // The VIP rows are sent mixed, as 1, 5, 3, 2, 4, 6, so the grouped order on the page can't come
  // from the service. The periods of 31, 60 and 730 days test that groups take more than the exact
  // 30, 90 and 365.
  return {{"vip_info", ojson::array({vip(1, 30, 1999, 500000), vip(5, 365, 19900), vip(3, 90, 5000), vip(2, 31, 2500),
                                     vip(4, 60, 3900), vip(6, 730, 36000)})},
          {"flow_info",
           ojson::array({{{"flow", 500000}, {"id", 21}, {"package_name", "Small"}, {"price", 1999}, {"tag", "f"}}})},
          {"special_info", ojson::array({{{"id", 31},
                                          {"package_name", "Static Singapore"},
                                          {"country", "SG"},
                                          {"bandwidth", 512000},
                                          {"flow", 5120000},
                                          {"price", 4950},
                                          {"stock", 7},
                                          {"device_limit", 2},
                                          {"tag", "special_sg"}}})}};
}

// A null widget is recorded as a failure and not clicked. The click lands near the top left
// corner, not in the centre.
void tap(QWidget* widget) {
  QVERIFY(widget);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(10, 10));
}

}  // namespace

class MarketTest : public QObject {
  Q_OBJECT

  std::unique_ptr<StoreFixture> fx;

  // Opens a new page on each call. The package list stays with the application, so a second visit
  // shows the cards without asking the service.
  MarketPage* openMarket() {
    return fx->open<MarketPage>(QStringLiteral("/market"), [](StoreEnv env) { return new MarketPage(env); });
  }
  // The two values that decide whether a purchase may go ahead: 0 days blocks traffic packages,
  // and an empty e-mail brings up the binding advice.
  void login(qint64 days, const QString& email) {
    auto profile = makeProfile(3, email);
    profile.time = days;
    fx->app->account.setUserProfile(profile);
  }

 private slots:
  void init() {
    fx = std::make_unique<StoreFixture>();
    // With days left and an e-mail set, neither rule stands in the way, and a tap goes straight to
    // checkout.
    login(30, QStringLiteral("user@kelvra.test"));
  }
  void cleanup() { fx.reset(); }

  void groupsTabsAndCardTexts() {
    fx->server->script("/api_v2/package_list", kelvra::test::ScriptedAnswer::with_data(groupedList()));
    inEachLanguage([&](Language language) {
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      // Without this the second language would find the list already loaded, and the loading text
      // would not appear.
      fx->clearPackages();
      auto* page = openMarket();
      QVERIFY(page);
      QCOMPARE(labelText(page, "marketStatus"), says("Loading...", "正在加载。。。"));
      QTRY_VERIFY(fx->packages().has_value());
      auto* tabs = page->findChild<QTabBar*>("vipTabs");
      QVERIFY(tabs);
      QCOMPARE(tabs->count(), 3);
      QCOMPARE(tabs->tabText(0), says("Month Purchase", "月套餐"));
      QCOMPARE(tabs->tabText(1), says("Quarter Purchase", "季套餐"));
      QCOMPARE(tabs->tabText(2), says("Year Purchase", "年套餐"));
      QCOMPARE(page->vipOffsetForTab(0), 0);
      // A card slot is 200 wide, and a tab's offset is the number of cards ahead of its group
      // times 200: two month cards give 400, two more quarter cards give 800.
      QCOMPARE(page->vipOffsetForTab(1), 400);
      QCOMPARE(page->vipOffsetForTab(2), 800);
      // Cards in group order: month (1, 2), quarter (3, 4), year (5, 6).
      auto* row = page->findChild<QScrollArea*>("vipCardRow");
      QVERIFY(row);
      const auto* card3 = page->findChild<QWidget*>("vipCard_3");
      const auto* card4 = page->findChild<QWidget*>("vipCard_4");
      const auto* card5 = page->findChild<QWidget*>("vipCard_5");
      QVERIFY(card3 && card4 && card5);
      // Positions are taken relative to the scrolled content, so the current scroll position does
      // not affect them.
      QVERIFY(card3->mapTo(row->widget(), QPoint()).x() < card4->mapTo(row->widget(), QPoint()).x());
      // Whole-number division gives the slot: card 3 stands behind cards 1 and 2, so its index is
      // 2.
      QCOMPARE(card3->mapTo(row->widget(), QPoint()).x() / 200, 2);
      emit tabs->tabBarClicked(1);
      // The scroll bar can't pass its maximum, so in a wide window the jump ends before 400.
      QCOMPARE(row->horizontalScrollBar()->value(), std::min(400, row->horizontalScrollBar()->maximum()));

      // Card lines as the market's tables write them (the prices: pricesAsThePartWritesThem).
      QCOMPARE(labelText(page, "vipCard_1_traffic"), says("0G/month  30day", "0G/月  30天"));
      // A 30-day package already shows its price for a month, so no converted price is written.
      QVERIFY(!page->findChild<QLabel*>("vipCard_1_convert"));
      QCOMPARE(labelText(page, "vipCard_1_price"), says(" ¥19.99Dollar", " ¥19.99元"));
      // 500000 / 1024 is 488.28, cut to 488M. The VIP card with the same flow shows 0G, because
      // that is less than one G of 1024000.
      QCOMPARE(labelText(page, "trafficItem_21_traffic"), says("488M traffic packets", "488M叠加流量包"));
      QCOMPARE(labelText(page, "specialItem_31_bandwidth"), says(".Bandwidth: 500M", ".线路带宽: 500M"));
      QCOMPARE(labelText(page, "specialItem_31_stock"), says(".remaining7Lines", ".剩余7条线路"));
      // The bonus comes from the line's flow: 5120000 / 1024000 is 5G.
      QCOMPARE(labelText(page, "specialBonus"),
               says("The dedicated line has unlimited traffic, and an additional 5G of regular line traffic will be "
                    "given as a monthly bonus",
                    "专线不限流量,每月额外赠送5G普通线路流量"));
      saveScreenshot(fx->app->window.get(), "store_market");
    });
    // Cached: a new visit asks nothing.
    fx->server->clear_requests();
    openMarket();
    // Real time for an unwanted request to reach the server before its absence is checked.
    QTest::qWait(100);
    QVERIFY(fx->bodies("/api_v2/package_list").empty());
  }

  void loadFailuresAndRefresh() {
    fx->clearPackages();
    fx->server->script("/api_v2/package_list", kelvra::test::ScriptedAnswer::with_data(nullptr, 1006));
    auto* page = openMarket();
    QTRY_COMPARE(fx->notice(), QStringLiteral("Error Code:1006"));
    QCOMPARE(fx->overlay().currentKind(), NoticeKind::ShortError);
    // After a failed first load there are no cards to show, and the status line keeps its loading
    // text.
    QCOMPARE(labelText(page, "marketStatus"), t::loadingDots.text());

    // Refresh: a good answer fills the page, a failing one keeps it.
    fx->server->clear_scripts();
    page->findChild<QPushButton*>("refreshButton")->click();
    QCOMPARE(fx->notice(), QStringLiteral("loading"));
    QTRY_VERIFY(fx->packages().has_value());
    QTRY_VERIFY(!fx->overlay().isShowing());
    // Card 11 belongs to the demo account's own list, which answers again once the scripts are
    // cleared.
    QVERIFY(page->findChild<QWidget*>("vipCard_11"));
    fx->server->script("/api_v2/package_list", kelvra::test::ScriptedAnswer::with_data(nullptr, 1006));
    page->findChild<QPushButton*>("refreshButton")->click();
    QTRY_VERIFY(!fx->overlay().isShowing());
    // A failed refresh takes down the loading notice but leaves the cards from the last good
    // answer.
    QVERIFY(page->findChild<QWidget*>("vipCard_11"));

    // All three lists empty.
    fx->server->script("/api_v2/package_list", kelvra::test::ScriptedAnswer::with_data({{"vip_info", nullptr}}));
    page->findChild<QPushButton*>("refreshButton")->click();
    // The answer holds a null vip_info and lacks the other two lists; null and absent both count
    // as empty.
    QTRY_COMPARE(labelText(page, "marketStatus"), t::noPackages.text());
  }

  void trafficNeedsVipDays() {
    login(0, QStringLiteral("user@kelvra.test"));
    inEachLanguage([&](Language) {
      fx->clearPackages();
      auto* page = openMarket();
      QTRY_VERIFY(page->findChild<QWidget*>("trafficItem_21"));
      fx->server->clear_requests();
      tap(page->findChild<QWidget*>("trafficItem_21"));
      // Read without waiting: the rule is checked on the page itself, so the dialog is up as soon
      // as the tap returns.
      auto* dialog = qobject_cast<MessageDialog*>(fx->dialogs().topContent());
      QVERIFY(dialog);
      QCOMPARE(dialog->objectName(), QStringLiteral("vipRequiredNotice"));
      saveScreenshot(fx->app->window.get(), "store_market_vip_required");
      dialog->button("vipRequiredIKnow")->click();
      QVERIFY(!fx->dialogs().hasDialog());
      // Closing the dialog must not go on to buy, so a late checkout gets time to show up.
      QTest::qWait(50);
      QVERIFY(fx->bodies("/api_v2/checkout").empty());
    });
  }

  void bindEmailAdviceThenIgnore() {
    login(30, QString());
    inEachLanguage([&](Language language) {
      auto* page = openMarket();
      QTRY_VERIFY(page->findChild<QWidget*>("vipCard_11"));
      // Ignoring the advice is stored in the preferences, so a tap in the second pass would go
      // straight to checkout. That pass opens the dialog directly, and the English pass has to
      // come first.
      if (language == Language::English) {
        tap(page->findChild<QWidget*>("vipCard_11"));
        auto* dialog = qobject_cast<MessageDialog*>(fx->dialogs().topContent());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("bindEmailAdvice"));
      } else {
        page->checkout().showBindEmailAdvice();
      }
      saveScreenshot(fx->app->window.get(), "store_bind_email_advice");
      qobject_cast<MessageDialog*>(fx->dialogs().topContent())->button("bindEmailIgnore")->click();
      QVERIFY(!fx->dialogs().hasDialog());
    });
    // Ignoring closes the advice without buying; the user has to tap the card again.
    QVERIFY(fx->bodies("/api_v2/checkout").empty());
    QVERIFY(fx->app->preferences->readBindEmailIgnored());
    auto* page = openMarket();
    // The e-mail is still empty, but the stored choice now lets the tap through to checkout.
    tap(page->findChild<QWidget*>("vipCard_11"));
    QTRY_COMPARE(fx->bodies("/api_v2/checkout").size(), std::size_t{1});
  }

  void checkoutPaidAtSecondPoll() {
    inEachLanguage([&](Language) {
      // Both languages run on one fixture, so what the first pass recorded has to go before
      // requests and opened addresses are counted again.
      fx->server->clear_requests();
      fx->app->service.requests.clear();
      fx->app->host.opened.clear();
      auto* page = openMarket();
      QTRY_VERIFY(page->findChild<QWidget*>("vipCard_11"));
      tap(page->findChild<QWidget*>("vipCard_11"));
      QCOMPARE(fx->notice(), t::loadingDots.text());
      QTRY_COMPARE(fx->app->host.opened.size(), qsizetype(1));
      const QUrl opened = fx->app->host.opened.front();
      QCOMPARE(opened.scheme(), QStringLiteral("https"));
      QVERIFY(opened.path().startsWith("/pay/O"));
      const auto checkout = fx->bodies("/api_v2/checkout");
      QCOMPARE(checkout.size(), std::size_t{1});
      const auto sent = fx->orderedBodies("/api_v2/checkout");
      // The comparison is on the dumped text, so it fixes the order of the keys as well as the
      // values. The price is sent in hundredths.
      QCOMPARE(QString::fromStdString(sent[0]["goods_info"].dump()),
               QStringLiteral(R"({"gid":11,"price":1990,"name":"VIP month","count":1,"tag":"vip_month"})"));
      QCOMPARE(keysOf(sent[0]), (QStringList{"uid", "device_info", "goods_info", "platform"}));
      QCOMPARE(sent[0]["platform"], "stripe");
      // The payment page has 10 seconds before the first poll.
      fx->app->clock.advance(9999);
      QCOMPARE(fx->notice(), t::loadingDots.text());
      QVERIFY(fx->bodies("/api_v2/order_info").empty());
      fx->app->clock.advance(1);
      QCOMPARE(fx->notice(), t::queryingOrder.text());
      saveScreenshot(fx->app->window.get(), "store_querying_order");
      QTRY_COMPARE(fx->notice(), t::paySuccess.text());
      QCOMPARE(fx->overlay().currentKind(), NoticeKind::Success);
      // The first poll finds the order unpaid and the second finds it paid; polling must stop
      // there.
      QCOMPARE(fx->bodies("/api_v2/order_info").size(), std::size_t{2});
      saveScreenshot(fx->app->window.get(), "store_pay_success");
      // Payment changes the account, so the profile is asked for again, exactly once.
      QCOMPARE(fx->app->service.requests.size(), qsizetype(1));
      QCOMPARE(fx->app->service.requests.front().first, QStringLiteral("userInfo"));
      QTRY_VERIFY(!page->checkout().watching());
      // By 3000 ms after success the notice has closed by itself.
      fx->app->clock.advance(3000);
      QVERIFY(!fx->overlay().isShowing());
    });
  }

  void neverPaidOrderSaysSo() {
    // With this option at 0 the demo account does not report the order as paid, however often it
    // is asked.
    fx->server->with_demo([](kelvra::test::DemoAccount& demo) { demo.options().order_paid_after = 0; });
    // Three polls 20 ms apart, so the watch runs out quickly in real time. It is set before the
    // page opens.
    fx->timings.watch = {3, std::chrono::milliseconds(20)};
    auto* page = openMarket();
    QTRY_VERIFY(page->findChild<QWidget*>("vipCard_11"));
    tap(page->findChild<QWidget*>("vipCard_11"));
    QTRY_COMPARE(fx->app->host.opened.size(), qsizetype(1));
    fx->app->clock.advance(10000);
    QCOMPARE(fx->notice(), t::queryingOrder.text());
    QTRY_COMPARE(fx->notice(), t::orderNotPaid.text());
    QCOMPARE(fx->overlay().currentKind(), NoticeKind::Error);
    // The three requests match the limit set above: the last unpaid answer ends the watch and no
    // further poll follows.
    QCOMPARE(fx->bodies("/api_v2/order_info").size(), std::size_t{3});
    QVERIFY(!page->checkout().watching());
    // Nothing was paid, so the profile must not be reloaded.
    QVERIFY(fx->app->service.requests.isEmpty());
  }

  void checkoutAnswerBranches() {
    auto* page = openMarket();
    QTRY_VERIFY(page->findChild<QWidget*>("vipCard_11"));
    struct Case {
      const char* name;
      kelvra::test::ScriptedAnswer answer;
      QString notice;
    };
    // Builds a successful checkout answer, in which param carries the payment address as base64
    // and platform decides how it is handled.
    auto result = [](const std::string& param, const char* platform) {
      return kelvra::test::ScriptedAnswer::with_data(
          {{"oid", "O1"}, {"param", param}, {"platform", platform}, {"referer", nullptr}});
    };
    // Decodes without trouble but has the wrong scheme, so this case reaches the https check and
    // not the base64 failure.
    const QString http = QString::fromLatin1(QByteArray("http://pay.kelvra.test/x").toBase64());
    std::vector<Case> cases{
        {"code", kelvra::test::ScriptedAnswer::with_data(nullptr, 1008), "Error Code:1008"},
        {"not base64", result("%%%", "stripe"), t::innerError.text()},
        {"not https", result(http.toStdString(), "stripe"), t::innerError.text()},
        {"apple", result("aHR0cHM6Ly9wYXkua2VsdnJhLnRlc3Qv", "apple"), t::platformUnsupported.text()},
    };
    for (auto& c : cases) {
      fx->server->script("/api_v2/checkout", c.answer);
      // Two neighbouring cases expect the same text. Without the dismissal, the notice of the
      // first would satisfy the wait of the second before its answer had come.
      fx->overlay().dismiss();
      tap(page->findChild<QWidget*>("vipCard_11"));
      QTRY_VERIFY2(fx->notice() == c.notice, c.name);
      QCOMPARE(fx->overlay().currentKind(), NoticeKind::ShortError);
      // A refused answer must not leave an order wait running, or polling would start 10 seconds
      // later.
      QVERIFY2(!page->checkout().waitingForPayment(), c.name);
    }
    // Counted over the four cases together: no refused answer may reach the browser.
    QVERIFY(fx->app->host.opened.isEmpty());
    // Another platform opens its address in the browser and is polled.
    fx->server->script("/api_v2/checkout", result("aHR0cHM6Ly9wYXkua2VsdnJhLnRlc3Qv", "alipay"));
    tap(page->findChild<QWidget*>("vipCard_11"));
    QTRY_COMPARE(fx->app->host.opened.size(), qsizetype(1));
    QCOMPARE(fx->app->host.opened.front(), QUrl("https://pay.kelvra.test/"));
    QVERIFY(page->checkout().waitingForPayment());
    // Closing the page ends the wait and takes its notice away.
    QPointer<MarketPage> closed(page);
    fx->app->window->router().open("/404");
    QTRY_VERIFY(!closed);
    QVERIFY(fx->notice() != t::loadingDots.text());
    // Twice the 10-second wait, so a timer that outlived the page would fire here and send an
    // order request.
    fx->app->clock.advance(20000);
    QTest::qWait(100);
    QVERIFY(fx->bodies("/api_v2/order_info").empty());
    QVERIFY(fx->notice() != t::queryingOrder.text());
  }

  // No browser takes the payment page: the user is told and gets the address to copy;
  // the order is still polled.
  void noBrowserOffersTheAddress() {
    inEachLanguage([&](Language) {
      fx->server->clear_requests();
      // The host now reports that no browser can be opened, which brings up the address dialog.
      fx->app->host.browserAvailable = false;
      fx->app->host.clipboard.clear();
      auto* page = openMarket();
      QTRY_VERIFY(page->findChild<QWidget*>("vipCard_11"));
      tap(page->findChild<QWidget*>("vipCard_11"));
      QTRY_VERIFY(fx->dialogs().hasDialog());
      QWidget* dialog = fx->dialogs().topContent();
      QCOMPARE(dialog->objectName(), QStringLiteral("paymentAddressDialog"));
      QVERIFY(!fx->overlay().isShowing());  // nothing stands over the address
      QCOMPARE(labelText(dialog, "paymentAddressTitle"), t::noBrowserTitle.text());
      auto* value = dialog->findChild<QLineEdit*>("paymentAddressValue");
      QVERIFY(value && value->text().startsWith("https://") && value->text().contains("/pay/O"));
      saveScreenshot(fx->app->window.get(), "store_no_browser");
      dialog->findChild<QPushButton*>("paymentAddressCopy")->click();
      QTRY_COMPARE(fx->app->host.clipboard, value->text());
      dialog->findChild<QPushButton*>("paymentAddressOk")->click();
      QTRY_VERIFY(!fx->dialogs().hasDialog());
      // The user may pay elsewhere with the copied address, so closing the dialog does not end the
      // order wait.
      QVERIFY(page->checkout().waitingForPayment());
      fx->app->host.browserAvailable = true;
      // Leaving the page ends its wait, so the order of this pass can't poll during the next
      // language.
      fx->app->window->router().open("/404");
    });
  }

  // The prices as the market's tables write them: the monthly price rounded to a whole
  // number, a VIP price in its shortest decimal form, traffic and line prices truncated.
  void pricesAsThePartWritesThem() {
    fx->server->script("/api_v2/package_list", kelvra::test::ScriptedAnswer::with_data(groupedList()));
    inEachLanguage([&](Language language) {
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      fx->clearPackages();
      auto* page = openMarket();
      QTRY_VERIFY(page->findChild<QWidget*>("vipCard_3"));
      // 5000 over three months is 16.67 a month, written as 17; truncation would give 16.
      QCOMPARE(labelText(page, "vipCard_3_convert"), says(".Convert17dollar/month", ".折算17元/月"));
      // The shortest form still keeps one decimal, so 2500 gives 25.0 and not 25.
      QCOMPARE(labelText(page, "vipCard_2_price"), says(" ¥25.0Dollar", " ¥25.0元"));
      // 1999 is cut to 19, where rounding would give 20. The line price below is treated the same
      // way: 4950 gives 49.
      QCOMPARE(labelText(page, "trafficItem_21_price"), says("¥19Dollar", "¥19元"));
      QCOMPARE(labelText(page, "specialItem_31_price"), says("¥49Dollar", "¥49元"));
    });
  }

  // The order watch ends in an error: a refused answer shows its code in an error notice;
  // an unreachable service shows "Inner Error" in a progress notice that a tap closes.
  void orderStatusErrors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");  // the envelope's code; its data is always null
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<NoticeKind>("kind");
    for (const bool chinese : {false, true}) {
      const QByteArray language = chinese ? " zh" : " en";
      // The service answers normally but refuses, so the code reaches the user; its text is the
      // same in both languages.
      QTest::newRow(("code 1100" + language).constData())
          << 200 << 1100 << chinese << "Error Code :1100" << NoticeKind::Error;
      // The HTTP status itself fails here, so the envelope's code of 0 must not be taken for
      // success.
      QTest::newRow(("unreachable" + language).constData())
          << 500 << 0 << chinese << QString::fromUtf8(chinese ? "内部异常" : "Inner Error") << NoticeKind::Progress;
    }
  }
  void orderStatusErrors() {
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(bool, chinese);
    QFETCH(QString, notice);
    QFETCH(NoticeKind, kind);
    setAppLanguage(chinese ? Language::Chinese : Language::English);
    auto answer = kelvra::test::ScriptedAnswer::with_data(nullptr, code);
    // Sets the HTTP status apart from the envelope's code, so that a row can fail at either level.
    answer.status = static_cast<unsigned>(status);
    fx->server->script("/api_v2/order_info", answer);
    auto* page = openMarket();
    QTRY_VERIFY(page->findChild<QWidget*>("vipCard_11"));
    tap(page->findChild<QWidget*>("vipCard_11"));
    QTRY_COMPARE(fx->app->host.opened.size(), qsizetype(1));
    fx->app->clock.advance(10000);
    QTRY_COMPARE(fx->notice(), notice);
    // English returns once the translated text has been compared, ahead of the remaining checks.
    setAppLanguage(Language::English);
    QCOMPARE(fx->overlay().currentKind(), kind);
    QCOMPARE(fx->bodies("/api_v2/order_info").size(), std::size_t{1});  // the watch ends at once
    QVERIFY(!page->checkout().watching());
    QVERIFY(fx->app->service.requests.isEmpty());  // no profile reload: nothing was paid
    // Either notice stays for the user to read, and a tap closes it.
    fx->app->clock.advance(10000);
    // Ten seconds on the clock are far more than a success notice gets, so the error is shown not
    // to expire by itself.
    QCOMPARE(fx->notice(), notice);
    QTest::mouseClick(&fx->overlay(), Qt::LeftButton, {}, fx->overlay().rect().center());
    QTRY_VERIFY(!fx->overlay().isShowing());
  }

  // A paid traffic package adds its traffic to the account's traffic packs and leaves
  // the VIP days alone; a paid VIP package adds its period.
  void paidPackagesAddWhatTheySell() {
    // Reads the VIP days and traffic packs from the server's demo account, which is where a paid
    // order is credited.
    const auto account = [this] {
      nlohmann::ordered_json profile;
      fx->server->with_demo([&](kelvra::test::DemoAccount& demo) { profile = demo.profile(); });
      return std::pair{profile["time"].get<qint64>(), profile["pflow"].get<qint64>()};
    };
    const auto [days, packs] = account();
    auto* page = openMarket();
    QTRY_VERIFY(page->findChild<QWidget*>("trafficItem_21"));
    tap(page->findChild<QWidget*>("trafficItem_21"));
    QTRY_COMPARE(fx->app->host.opened.size(), qsizetype(1));
    fx->app->clock.advance(10000);
    QTRY_COMPARE(fx->notice(), t::paySuccess.text());
    // The package adds 10240000, which is 10G, to the packs and no days.
    QCOMPARE(account(), (std::pair{days, packs + 10240000}));
    fx->app->clock.advance(3000);
    tap(page->findChild<QWidget*>("vipCard_11"));
    // The list of opened addresses was not cleared, so the second purchase makes it two.
    QTRY_COMPARE(fx->app->host.opened.size(), qsizetype(2));
    fx->app->clock.advance(10000);
    QTRY_COMPARE(fx->notice(), t::paySuccess.text());
    // The VIP package adds its 30 days and no packs, so the packs still show just the first
    // purchase.
    QCOMPARE(account(), (std::pair{days + 30, packs + 10240000}));
  }

  void monthsSentEqualThePickerShown() {
    inEachLanguage([&](Language language) {
      fx->server->clear_requests();
      auto* page = openMarket();
      QTRY_VERIFY(page->findChild<QWidget*>("specialItem_31"));
      tap(page->findChild<QWidget*>("specialItem_31"));
      auto* dialog = qobject_cast<DurationDialog*>(fx->dialogs().topContent());
      QVERIFY(dialog);
      // Each newly opened page starts at 6 months; the 4 confirmed during the English pass does
      // not reach the Chinese one.
      QCOMPARE(dialog->picker()->value(), 6);
      QCOMPARE(dialog->picker()->minimum(), 3);
      QCOMPARE(dialog->picker()->maximum(), 12);
      // The months logic does not depend on the language, so this pass takes its picture, closes
      // the dialog and buys nothing.
      if (language == Language::Chinese) {
        saveScreenshot(fx->app->window.get(), "store_duration_dialog");
        fx->dialogs().closeTop();
        return;
      }
      saveScreenshot(fx->app->window.get(), "store_duration_dialog");
      dialog->picker()->setValue(9);
      dialog->findChild<QPushButton*>("durationCancel")->click();
      QVERIFY(!fx->dialogs().hasDialog());
      tap(page->findChild<QWidget*>("specialItem_31"));
      dialog = qobject_cast<DurationDialog*>(fx->dialogs().topContent());
      QCOMPARE(dialog->picker()->value(), 6);  // the cancelled 9 was not kept
      dialog->picker()->setValue(4);
      // Confirming stores the 4 and sends it; the Cancel above did neither.
      dialog->findChild<QPushButton*>("durationOk")->click();
      QTRY_COMPARE(fx->bodies("/api_v2/checkout").size(), std::size_t{1});
      QCOMPARE(fx->bodies("/api_v2/checkout")[0]["goods_info"]["count"], 4);
      // The price sent is that of one month: 4950 is shown as 49 and goes out as 4900. It is not
      // multiplied by the 4 months, which travel in count.
      QCOMPARE(fx->bodies("/api_v2/checkout")[0]["goods_info"]["price"], 4900);
      fx->overlay().dismiss();
      tap(page->findChild<QWidget*>("specialItem_31"));
      dialog = qobject_cast<DurationDialog*>(fx->dialogs().topContent());
      // A confirmed value is remembered while the page is open, so the picker starts at 4 and not
      // at 6.
      QCOMPARE(dialog->picker()->value(), 4);
      dialog->findChild<QPushButton*>("durationOk")->click();
      QTRY_COMPARE(fx->bodies("/api_v2/checkout").size(), std::size_t{2});
      // Confirmed without touching the picker, so the remembered value shown must also be the one
      // sent.
      QCOMPARE(fx->bodies("/api_v2/checkout")[1]["goods_info"]["count"], 4);
    });
  }
};

// Unlike the storage tests this one builds real widgets, so it needs a main with a GUI
// application.
QTEST_MAIN(MarketTest)
#include "market_test.moc"
