// The order records page against the test account service: two-decimal prices, local
// dates, order numbers, and what the failures leave.
#include "tests/ui/store/store_fixture.hpp"
#include "ui/account/store/order_records_page.hpp"
#include "ui/foundation/store/store_texts.hpp"

#include <QLabel>
#include <QtTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;
namespace t = kelvra::ui::store_texts;
using ojson = nlohmann::ordered_json;
using kelvra::test::ScriptedAnswer;

namespace {
// The amount is in hundredths: 1999 is shown as 19.99. The creation time is passed on as given, so
// a test can send text that is no date.
ojson record(int id, int uid, const char* created, std::int64_t money, const char* name) {
  return {{"id", id},       {"uid", uid},           {"created_at", created},
          {"money", money}, {"package_name", name}, {"status", "successed"}};
}
// Each record covers its own cases: a date with a time and a single-digit month and day, a plain
// date with a zero price, and a text that is no date with a price below one and markup in the
// name.
ojson threeRecords() {
  return ojson::array({record(45, 7, "2025-03-07T10:00:00", 1999, "VIP month"), record(2, 10, "2025-11-20", 0, "Gift"),
                       record(345, 12, "yesterday", 5, "Small <b>pack</b>")});
}
}  // namespace

// Each test gets a new fixture and scripts the order list before it opens the page, because
// opening alone sends the request. Later requests in the same test go through refreshOrderRecords,
// which keeps the page and its current records.
class OrderRecordsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<StoreFixture> fx;

  ProfitRecordPage* openRecords() {
    return fx->open<ProfitRecordPage>(QStringLiteral("/profit_record_page"),
                                      [](StoreEnv env) { return new ProfitRecordPage(env); });
  }

 private slots:
  void init() {
    fx = std::make_unique<StoreFixture>();
    fx->app->account.setUserProfile(makeProfile(3, QStringLiteral("user@kelvra.test")));
  }
  void cleanup() { fx.reset(); }

  void recordsWithPricesDatesAndNumbers() {
    // Scripted once for both languages: the answer stays in force until another replaces it.
    fx->server->script("/api_v2/order_list", ScriptedAnswer::with_data(threeRecords()));
    inEachLanguage([&](Language language) {
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      auto* page = openRecords();
      // Read without waiting: the progress notice has to be up as soon as the page is open, with
      // the same text in both languages.
      QCOMPARE(fx->notice(), QStringLiteral("loading"));
      QTRY_COMPARE(page->records().size(), qsizetype(3));
      QTRY_VERIFY(!fx->overlay().isShowing());
      QCOMPARE(labelText(page, "orderRecord_0_buy"), says("buy: VIP month", "购买: VIP month"));
      QCOMPARE(labelText(page, "orderRecord_0_price"), says("Price: 19.99Dollar", "金额: 19.99元"));
      QCOMPARE(labelText(page, "orderRecord_1_price"), says("Price: 0.00Dollar", "金额: 0.00元"));
      QCOMPARE(labelText(page, "orderRecord_2_price"), says("Price: 0.05Dollar", "金额: 0.05元"));
      // Month and day lose their leading zeros and the time is dropped. A text that cannot be read
      // as a date is shown unchanged, as for the third record.
      QCOMPARE(labelText(page, "orderRecord_0_date"), QStringLiteral("2025-3-7"));
      QCOMPARE(labelText(page, "orderRecord_1_date"), QStringLiteral("2025-11-20"));
      QCOMPARE(labelText(page, "orderRecord_2_date"), QStringLiteral("yesterday"));
      // The number is the uid followed by the id, joined as text: 7 and 45 give 745, 10 and 2 give
      // 102.
      QCOMPARE(labelText(page, "orderRecord_0_number"), says("Order number: 745", "订单编号: 745"));
      QCOMPARE(labelText(page, "orderRecord_1_number"), says("Order number: 102", "订单编号: 102"));
      QCOMPARE(labelText(page, "orderRecord_2_buy"), says("buy: Small <b>pack</b>", "购买: Small <b>pack</b>"));
      // A QLabel left on its default format would detect the tags and render the name in bold
      // instead of showing it as sent.
      QCOMPARE(page->findChild<QLabel*>("orderRecord_2_buy")->textFormat(), Qt::PlainText);
      saveScreenshot(fx->app->window.get(), "store_order_records");
    });
  }

  void failuresKeepTheListAndEmptyAnswersEmptyIt() {
    fx->server->script("/api_v2/order_list", ScriptedAnswer::with_data(threeRecords()));
    auto* page = openRecords();
    QTRY_COMPARE(page->records().size(), qsizetype(3));
    // A status that is not a text makes the answer unreadable.
    auto bad = threeRecords();
    // One wrong type in the second record rejects the whole answer; the two good records are not
    // taken over either.
    bad[1]["status"] = 1;
    fx->server->script("/api_v2/order_list", ScriptedAnswer::with_data(bad));
    page->refreshOrderRecords();
    QTRY_COMPARE(fx->notice(), t::innerError.text());
    QCOMPARE(fx->overlay().currentKind(), NoticeKind::ShortError);
    QCOMPARE(page->records().size(), qsizetype(3));
    fx->server->script("/api_v2/order_list", ScriptedAnswer::with_data(nullptr, 1006));
    page->refreshOrderRecords();
    QTRY_COMPARE(fx->notice(), QStringLiteral("Error Code :1006"));
    // Gives a late dismissal time to run, so the check after it would catch one that closes the
    // error notice too.
    QTest::qWait(50);
    QCOMPARE(fx->notice(), QStringLiteral("Error Code :1006"));  // only the progress notice was dismissed
    // The error notice closes by the test clock, not by real time.
    fx->app->clock.advance(2000);
    QVERIFY(!fx->overlay().isShowing());
    QCOMPARE(page->records().size(), qsizetype(3));
    // A successful answer with no records is not a failure: it replaces the three records, where
    // both errors left them.
    fx->server->script("/api_v2/order_list", ScriptedAnswer::with_data(ojson::array()));
    page->refreshOrderRecords();
    QTRY_VERIFY(page->records().isEmpty());
    QTRY_COMPARE(labelText(page, "orderRecordListEmpty"), t::noRecord.text());
    inEachLanguage([&](Language) {
      openRecords();
      // The progress notice must be gone before the screenshot, or it would cover the empty list.
      QTRY_VERIFY(!fx->overlay().isShowing());
      saveScreenshot(fx->app->window.get(), "store_order_records_empty");
    });
  }
};

QTEST_MAIN(OrderRecordsTest)
#include "order_records_test.moc"
