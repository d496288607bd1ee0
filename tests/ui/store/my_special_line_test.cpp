// The my-special-line page against the test account service: the cards, the remark
// dialog and the renewal through checkout and order polling.
#include "tests/ui/store/store_fixture.hpp"
#include "ui/connection/special/my_special_line_page.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/store/duration_dialog.hpp"
#include "ui/foundation/store/store_texts.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;
namespace t = kelvra::ui::store_texts;

namespace {
// Builds one special line. The id, days left, bandwidth and remark vary between tests; the other
// fields are the same for every line, so a difference between two cards comes from these four.
SpecialLine line(qint64 id, qint64 remain, qint64 bandwidth, const QString& nodeName) {
  SpecialLine record;
  record.id = id;
  record.packageName = QStringLiteral("Static Singapore");
  record.country = QStringLiteral("SG");
  record.addr = QStringLiteral("203.0.113.7");
  record.bandwidth = bandwidth;
  record.link = QStringLiteral("ss://x@127.0.0.1:1");
  record.remain = remain;
  record.status = 1;
  record.nodeName = nodeName;
  return record;
}

QString nameOf(const LinesState& lines, qint64 id) {
  for (const auto& l : lines.specialLines())
    if (l.id == id) return l.nodeName;
  return QStringLiteral("<none>");
}
}  // namespace

// Qt Test calls init and cleanup around each test function, so notices, scripted answers and
// recorded requests never pass from one test to the next. Within one test the language passes
// share a fixture, and a pass has to clear what the one before it left.
class MySpecialLineTest : public QObject {
  Q_OBJECT
  std::unique_ptr<StoreFixture> fx;

  MySpecialLinePage* openPage() {
    return fx->open<MySpecialLinePage>(QStringLiteral("/my_special_line"),
                                       [](StoreEnv env) { return new MySpecialLinePage(env); });
  }
  void giveLines() {
    NodeList list;
    // The two lines sit on either side of a limit. 30 days left gets a renew button and 31 does
    // not. 1023999 / 1024 is just under 1000 and shows as 999M, while 2048000 / 1024 is 2000 and
    // shows as 2G.
    list.specialNode = {line(501, 30, 1023999, QString()), line(502, 31, 2048000, QStringLiteral("Work"))};
    fx->app->lines.applyNodeList(list);
  }

 private slots:
  void init() {
    fx = std::make_unique<StoreFixture>();
    fx->app->account.setUserProfile(makeProfile(2, QStringLiteral("user@kelvra.test")));
  }
  void cleanup() { fx.reset(); }

  void cardsAndEmptyText() {
    inEachLanguage([&](Language language) {
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      // The pass before this one ended with two lines in the state, so the list is emptied first
      // or the empty text would not show.
      fx->app->lines.applyNodeList({});
      auto* page = openPage();
      QTRY_COMPARE(labelText(page, "specialLineListEmpty"), t::noSpecialLine.text());
      saveScreenshot(fx->app->window.get(), "store_special_lines_empty");
      giveLines();
      // The lines arrive while the page is already open, so the cards have to follow the state.
      // Once this card exists, the checks below read without waiting.
      QTRY_VERIFY(page->findChild<QWidget*>("specialLine_501"));
      // The title is the remark, two spaces and the package name. An empty remark leaves the two
      // spaces in front.
      QCOMPARE(labelText(page, "specialLine_501_title"), QStringLiteral("  Static Singapore"));
      QCOMPARE(labelText(page, "specialLine_502_title"), QStringLiteral("Work  Static Singapore"));
      QCOMPARE(labelText(page, "specialLine_501_bandwidth"), says(".Bandwidth: 999M", ".线路带宽: 999M"));
      QCOMPARE(labelText(page, "specialLine_502_bandwidth"), says(".Bandwidth: 2G", ".线路带宽: 2G"));
      QVERIFY(labelText(page, "specialLine_501_location").endsWith("[203.0.113.7]"));
      QCOMPARE(labelText(page, "specialLine_501_remain"), QStringLiteral("30"));
      QVERIFY(page->findChild<QPushButton*>("specialLine_501_renew"));
      QVERIFY(!page->findChild<QPushButton*>("specialLine_502_renew"));
      saveScreenshot(fx->app->window.get(), "store_special_lines");
    });
  }

  void remarkDialog() {
    giveLines();
    inEachLanguage([&](Language language) {
      // The English pass ends with an error notice showing, so the overlay is cleared before the
      // page is opened.
      fx->overlay().dismiss();
      auto* page = openPage();
      page->findChild<QPushButton*>("specialLine_501_remark")->click();
      auto* dialog = fx->dialogs().topContent();
      QVERIFY(dialog && dialog->objectName() == QStringLiteral("remarkDialog"));
      auto* field = dialog->findChild<QLineEdit*>("remarkField");
      // Both passes expect an empty field although both type into it: text from one pass does not
      // reach the first dialog of the next.
      QCOMPARE(field->text(), QString());
      QCOMPARE(field->maxLength(), 12);
      if (language == Language::Chinese) {
        // QTest::keyClicks sends Latin-1 characters only, so the Chinese text is inserted
        // directly.
        field->insert(QStringLiteral("办公室"));
        saveScreenshot(fx->app->window.get(), "store_remark_dialog");
        fx->dialogs().closeTop();
        return;
      }
      // Empty: refused, the dialog stays.
      dialog->findChild<QPushButton*>("remarkOk")->click();
      QCOMPARE(fx->notice(), t::inputNull.text());
      QCOMPARE(fx->overlay().currentKind(), NoticeKind::ShortError);
      QCOMPARE(fx->dialogs().topContent(), dialog);
      QVERIFY(fx->bodies("/api_v2/update_special_name").empty());
      QTest::keyClicks(field, QStringLiteral("Home office 12345"));
      // "Home office 12345" has 17 characters and the field takes 12, so the digits are dropped.
      // The space at the end is the twelfth and is kept, also in the request and in the title.
      QCOMPARE(field->text(), QStringLiteral("Home office "));
      saveScreenshot(fx->app->window.get(), "store_remark_dialog");
      dialog->findChild<QPushButton*>("remarkOk")->click();
      QTRY_COMPARE(fx->notice(), t::submitSuccess.text());
      QVERIFY(!fx->dialogs().hasDialog());
      const auto bodies = fx->bodies("/api_v2/update_special_name");
      // One request in all: the refused empty remark sent none.
      QCOMPARE(bodies.size(), std::size_t{1});
      QCOMPARE(bodies[0]["special_id"], 501);
      QCOMPARE(bodies[0]["node_name"], "Home office ");
      QCOMPARE(nameOf(fx->app->lines, 501), QStringLiteral("Home office "));
      QCOMPARE(nameOf(fx->app->lines, 502), QStringLiteral("Work"));
      // Three spaces: one ends the remark, two are the title's separator.
      QTRY_COMPARE(labelText(page, "specialLine_501_title"), QStringLiteral("Home office   Static Singapore"));
      // The next dialog shows what was typed last; a refused rename says so and closes.
      fx->server->script("/api_v2/update_special_name", kelvra::test::ScriptedAnswer::with_data(nullptr, 1006));
      page->findChild<QPushButton*>("specialLine_502_remark")->click();
      dialog = fx->dialogs().topContent();
      QCOMPARE(dialog->findChild<QLineEdit*>("remarkField")->text(), QStringLiteral("Home office "));
      dialog->findChild<QPushButton*>("remarkOk")->click();
      QTRY_COMPARE(fx->notice(), t::innerError.text());
      QVERIFY(!fx->dialogs().hasDialog());
      QCOMPARE(nameOf(fx->app->lines, 502), QStringLiteral("Work"));
    });
  }

  void renewalThroughCheckout() {
    inEachLanguage([&](Language language) {
      giveLines();  // the English pass renews the line: each pass starts from the same lines
      // The counts below are exact, so the requests and opened pages of an earlier pass are
      // cleared first.
      fx->server->clear_requests();
      fx->app->service.requests.clear();
      fx->app->host.opened.clear();
      auto* page = openPage();
      page->findChild<QPushButton*>("specialLine_501_renew")->click();
      auto* dialog = qobject_cast<DurationDialog*>(fx->dialogs().topContent());
      QVERIFY(dialog);
      QCOMPARE(dialog->picker()->minimum(), 1);
      QCOMPARE(dialog->picker()->value(), 6);
      saveScreenshot(fx->app->window.get(), "store_renewal_dialog");
      if (language == Language::Chinese) {
        fx->dialogs().closeTop();
        return;
      }
      dialog->picker()->setValue(2);
      dialog->findChild<QPushButton*>("durationOk")->click();
      QCOMPARE(fx->notice(), t::loadingDots.text());
      QTRY_COMPARE(fx->app->host.opened.size(), qsizetype(1));
      const auto renew = fx->bodies("/api_v2/speical_node_renew");
      QCOMPARE(renew.size(), std::size_t{1});
      QCOMPARE(renew[0]["node_id"], 501);
      QCOMPARE(renew[0]["month"], 2);
      // The renewal has its own request; the general checkout must not be called as well.
      QVERIFY(fx->bodies("/api_v2/checkout").empty());
      // The test clock is moved by hand, so order polling starts without a real wait and its
      // notice can be checked at once.
      fx->app->clock.advance(10000);
      QCOMPARE(fx->notice(), t::queryingOrder.text());
      QTRY_COMPARE(fx->notice(), t::paySuccess.text());
      // The profile is reloaded, and the lines with one node-list request.
      QTRY_COMPARE(fx->bodies("/api_v2/node_list").size(), std::size_t{1});
      QTRY_COMPARE(nameOf(fx->app->lines, 501), QStringLiteral("My line"));
      // The two months paid for are on the demo's line: 20 days left before, 80 now.
      for (const auto& renewed : fx->app->lines.specialLines())
        if (renewed.id == 501) QCOMPARE(renewed.remain, 80);
      QCOMPARE(fx->app->service.requests.size(), qsizetype(1));
      QCOMPARE(fx->app->service.requests[0].first, QStringLiteral("userInfo"));
    });
  }
};

QTEST_MAIN(MySpecialLineTest)
#include "my_special_line_test.moc"
