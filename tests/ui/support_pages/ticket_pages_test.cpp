// Support tickets against the test account service: create, list, detail with its
// bubbles, reply and close; a failed reply keeps its text.
#include "ui/account/support/ticket_pages.hpp"
#include "tests/ui/api/api_fixture.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/account/support/support_texts.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

// The same user id goes to every page these tests build, so no result here depends on a change of
// user.
constexpr qint64 kUid = 10001;

// Stands in for a router by recording what the pages ask of it: links in the order they came, and
// a count of the pops. Nothing is really opened, so a test that needs the next page has to build
// it itself. The callbacks hold a pointer to this object, so it has to stay in place for as long
// as a page may call them.
struct Navigation {
  QStringList opened, pushed;
  int pops = 0;
  TicketNavigation make() {
    // The order is open, push, pop. The first two take the same argument, so swapping them would
    // still compile and would only show in the tests that read opened or pushed.
    return {[this](const QString& l) { opened << l; }, [this](const QString& l) { pushed << l; }, [this] { ++pops; }};
  }
};

// The page filling the test window, under its dialogs and overlay.
template <class Page>
Page* place(TestApp& app, Page* page) {
  // The window becomes the page's owner, so a test deletes a page itself only to have it gone
  // early. Changing the parent also hides a widget, which is why show() has to follow.
  page->setParent(app.window.get());
  // The size is taken once and no layout holds the page, so it does not follow a later resize of
  // the window.
  page->setGeometry(app.window->rect());
  page->show();
  // A new child starts on top of its siblings and would cover the overlay and the dialogs.
  // Lowering puts it beneath older pages too, so a test with two pages hides the first one.
  page->lower();
  return page;
}

}  // namespace

// Each test sets up its own account service, client, window and navigation record, so no state
// passes from one test to the next. The list and detail pages load as soon as they are built,
// which means an answer for that first load has to be queued beforehand. A queued answer serves
// one request, after which the service goes back to its usual data. Answers arrive through the
// event loop: QTRY macros wait for them, while plain checks read what holds at that moment.
class TicketPagesTest : public QObject {
  Q_OBJECT
 private slots:
  void timesAndStatuses() {
    // The year is dropped and the numbers lose their leading zeros: 03-09 becomes 3/9 and 07:05:02
    // becomes 7:5:2. A space and a "T" between date and time are treated alike.
    QCOMPARE(ticketTimeText("2026-03-09 07:05:02"), QString("3/9 7:5:2"));
    QCOMPARE(ticketTimeText("2026-03-09T07:05:02"), QString("3/9 7:5:2"));
    // Text that is no time comes back unchanged instead of as an empty string.
    QCOMPARE(ticketTimeText("yesterday"), QString("yesterday"));
    const QDateTime utc(QDate(2026, 3, 9), QTime(7, 5, 2), Qt::UTC);
    const QDateTime local = utc.toLocalTime();
    // The trailing "Z" marks UTC, so this time is converted to local time, while the ones above
    // are shown as written. The expected text is worked out from the machine's own zone, so the
    // test holds in any zone, even where the date changes.
    QCOMPARE(ticketTimeText("2026-03-09T07:05:02Z"), QString("%1/%2 %3:%4:%5")
                                                         .arg(local.date().month())
                                                         .arg(local.date().day())
                                                         .arg(local.time().hour())
                                                         .arg(local.time().minute())
                                                         .arg(local.time().second()));
    // Case does not matter, and more words may follow "closed".
    QVERIFY(isClosedStatus("Closed") && isClosedStatus("closed by staff") && isClosedStatus("CLOSED"));
    QVERIFY(!isClosedStatus("Waiting"));
  }

  void createSendsTheFormAndLeadsToTheList() {
    inEachLanguage([this](Language language) {
      ApiFixture fixture;
      auto& server = fixture.addServer();
      auto api = fixture.client(ApiFixture::host(server));
      TestApp app;
      Navigation nav;
      auto* page = place(app, new TicketCreatePage(*api, kUid, nav.make()));
      auto* submit = page->findChild<QPushButton*>("submitTicket");
      QVERIFY(!submit->isEnabled());
      QTest::keyClicks(page->findChild<QPlainTextEdit*>("ticketDescribe"), "The line drops.");
      // A description alone is not enough: the button waits for a chosen question as well.
      QVERIFY(!submit->isEnabled());
      // Index 2 is the recharge question, whose title the request is checked for below.
      page->findChild<QComboBox*>("ticketQuestion")->setCurrentIndex(2);
      QVERIFY(submit->isEnabled());
      // "The line drops." has 15 characters, spaces and full stop included.
      QCOMPARE(page->findChild<QLabel*>("ticketCounter")->text(), QString("15/300"));
      // Typing beyond 300 characters is refused.
      page->findChild<QPlainTextEdit*>("ticketDescribe")->setPlainText(QString(310, 'x'));
      // The text was set from code, not typed, so the limit has to act on the content and not just
      // on key presses: 310 characters go in and 300 stay.
      QCOMPARE(page->findChild<QPlainTextEdit*>("ticketDescribe")->toPlainText().size(), 300);
      // Puts the short text back, as the request below is expected to carry it.
      page->findChild<QPlainTextEdit*>("ticketDescribe")->setPlainText("The line drops.");
      // The names of the offending widgets become the failure message.
      QVERIFY2(unnamedTabStops(page).isEmpty(), qPrintable(unnamedTabStops(page).join(", ")));
      saveScreenshot(app.window.get(), "ticket_create");

      // The answer can only arrive once the event loop runs, so the two checks after the click see
      // the page while its request is still under way.
      submit->click();
      QVERIFY(!submit->isEnabled());  // no second submission while one runs
      QCOMPARE(app.window->overlay().currentText(), support_texts::submitting.text());
      QTRY_VERIFY(app.window->dialogs().hasDialog());
      QVERIFY(!app.window->overlay().isShowing());
      saveScreenshot(app.window.get(), "ticket_created_dialog");
      // Without this flag the loop would pass even if no ticket request had been sent.
      bool found = false;
      for (const auto& request : server.requests())
        if (request.target == "/api_v2/create_ticket") {
          const auto& form = request.json["work_order"];
          // The title is the question's text in the language of the interface, not an index or a
          // fixed English name.
          QCOMPARE(QString::fromStdString(form["title"]),
                   QString(language == Language::Chinese ? "充值问题" : "Recharge issue"));
          QCOMPARE(QString::fromStdString(form["form_data"]), QString("The line drops."));
          // Fields the user left alone are still sent, as empty strings.
          QCOMPARE(QString::fromStdString(form["email"]), QString());
          QCOMPARE(QString::fromStdString(form["photo"]), QString());
          found = true;
        }
      QVERIFY(found);
      app.window->dialogs().topContent()->findChild<QPushButton*>("ticketCreatedOk")->click();
      QVERIFY(!app.window->dialogs().hasDialog());
      // Comparing the whole list also proves that the page asked for one link and no more.
      QCOMPARE(nav.opened, QStringList{"/work_order_list"});
    });
  }

  void createFailureIsShownAndTheFormStays() {
    ApiFixture fixture;
    auto& server = fixture.addServer();
    // The answer carries no data and the code 1040, which has to turn up in the notice below.
    server.script("/api_v2/create_ticket", kelvra::test::ScriptedAnswer::with_data(nullptr, 1040));
    auto api = fixture.client(ApiFixture::host(server));
    TestApp app;
    Navigation nav;
    auto* page = place(app, new TicketCreatePage(*api, kUid, nav.make()));
    // The smallest complete form: index 0 is a real choice, since no choice is -1, and one
    // character is description enough.
    page->findChild<QComboBox*>("ticketQuestion")->setCurrentIndex(0);
    QTest::keyClicks(page->findChild<QPlainTextEdit*>("ticketDescribe"), "x");
    page->submit();
    // The overlay shows the progress notice first, so the test waits for the kind to change before
    // it reads the text.
    QTRY_COMPARE(app.window->overlay().currentKind(), NoticeKind::Error);
    QCOMPARE(app.window->overlay().currentText(), QString("Submit Work Order Failed,Error Code:1040"));
    // The button comes back after a failure so that the user can send the same form again.
    QVERIFY(page->findChild<QPushButton*>("submitTicket")->isEnabled());
    // Emptied description: the form is no longer complete and nothing is sent.
    page->findChild<QPlainTextEdit*>("ticketDescribe")->clear();
    QVERIFY(!page->formComplete());
  }

  // One ticket is followed through its whole life, and each step builds on what the one before
  // left in the service: two messages become three with the reply, the status turns to "Waiting",
  // and closing makes it "Closed".
  void listDetailReplyAndClose() {
    inEachLanguage([this](Language language) {
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      ApiFixture fixture;
      auto& server = fixture.addServer();
      auto api = fixture.client(ApiFixture::host(server));
      TestApp app;
      Navigation nav;
      auto* list = place(app, new TicketListPage(*api, kUid, nav.make()));
      // Building the page was enough to start the load; no refresh is called.
      QTRY_COMPARE(list->tickets().size(), 2);
      QCOMPARE(list->findChild<QLabel*>("ticketNumber0")->text(), says("Order number: 1", "单号: 1"));
      QVERIFY2(unnamedTabStops(list).isEmpty(), qPrintable(unnamedTabStops(list).join(", ")));
      saveScreenshot(app.window.get(), "ticket_list");

      // A tap on a card opens the detail page with the ticket as its parameter.
      QTest::mouseClick(list->findChild<QWidget*>("ticketCard0"), Qt::LeftButton);
      QCOMPARE(nav.pushed.size(), 1);
      QVERIFY(nav.pushed[0].startsWith("/work_order_desc?param="));
      // A copy, because the list reloads later in this test and its tickets are then replaced.
      const Ticket first = list->tickets()[0];

      list->hide();  // the detail page stands above the list, as the router would show it
      // The click above was only recorded, so the detail page is built by hand from the same
      // ticket.
      auto* detail = place(app, new TicketDetailPage(*api, kUid, first, nav.make()));
      QTRY_COMPARE(detail->view().formDate.size(), 2);
      QVERIFY(detail->findChild<QWidget*>("ticketMessage1"));
      // isVisible() is true only when all parents are shown too, so this relies on place() having
      // shown the page.
      QVERIFY(detail->findChild<QPushButton*>("closeTicket")->isVisible());
      auto* reply = detail->findChild<QPlainTextEdit*>("ticketReply");
      auto* send = detail->findChild<QPushButton*>("sendReply");
      // An empty reply cannot be sent.
      QVERIFY(!send->isEnabled());
      QTest::keyClicks(reply, "Still broken.");
      QVERIFY(send->isEnabled());
      QVERIFY2(unnamedTabStops(detail).isEmpty(), qPrintable(unnamedTabStops(detail).join(", ")));
      saveScreenshot(app.window.get(), "ticket_detail");

      // The reply field is named for what it holds, not like its button.
      QVERIFY(reply->accessibleName() != send->accessibleName());
      QCOMPARE(reply->accessibleName(), support_texts::replyField.text());

      // A failed reply keeps its text and says "Inner Error".
      server.queue("/api_v2/update_order", kelvra::test::ScriptedAnswer{.status = 500});
      send->click();
      QTRY_COMPARE(app.window->overlay().currentKind(), NoticeKind::Toast);
      QCOMPARE(app.window->overlay().currentText(), support_texts::innerError.text());
      QCOMPARE(reply->toPlainText(), QString("Still broken."));
      QVERIFY(send->isEnabled());

      // A reply sent: the list below reloads, so it is current when shown again.
      QSignalSpy listShown(list, &TicketListPage::listShown);
      send->click();
      QTRY_COMPARE(listShown.size(), 1);
      QTRY_COMPARE(detail->view().status, QString("Waiting"));
      // Status and messages are waited for separately, so the test does not depend on which is
      // updated first. The two earlier messages and the new one make three.
      QTRY_COMPARE(detail->view().formDate.size(), 3);
      QVERIFY(reply->toPlainText().isEmpty());
      QVERIFY(!send->isEnabled());
      QCOMPARE(detail->view().formDate.last().content, QString("Still broken."));

      // Closing returns "Closed" to the list, whose card follows.
      detail->findChild<QPushButton*>("closeTicket")->click();
      QTRY_COMPARE(nav.pops, 1);
      // The list is still hidden here and is not refreshed by the test; it takes up the new status
      // by itself.
      QTRY_COMPARE(list->tickets()[0].status, QString("Closed"));
      // Only the label is translated; the status word appears as the service gives it in both
      // languages.
      QCOMPARE(list->findChild<QLabel*>("ticketStatus0")->toolTip(), says("Status: Closed", "状态: Closed"));
      delete detail;

      // A closed ticket has neither the reply row nor the close button.
      auto* closed = place(app, new TicketDetailPage(*api, kUid, list->tickets()[1], nav.make()));
      // The checks wait for the messages, so they judge the loaded page and not its state before
      // the answer.
      QTRY_VERIFY(!closed->view().formDate.isEmpty());
      QVERIFY(!closed->findChild<QPushButton*>("closeTicket")->isVisible());
      QVERIFY(!closed->findChild<QPlainTextEdit*>("ticketReply")->isVisible());
      saveScreenshot(app.window.get(), "ticket_detail_closed");
    });
  }

  // However "Submit Success" is closed (its button, Esc, a tap outside), the sent form is
  // cleared, and a list shown again reloads.
  void createdFormIsClearedHoweverTheDialogCloses() {
    ApiFixture fixture;
    auto& server = fixture.addServer();
    auto api = fixture.client(ApiFixture::host(server));
    TestApp app;
    Navigation nav;
    auto* list = place(app, new TicketListPage(*api, kUid, nav.make()));
    QTRY_COMPARE(list->tickets().size(), 2);
    list->hide();
    // Watching starts after the first load, so the count covers only what creating the ticket
    // brings about.
    QSignalSpy listShown(list, &TicketListPage::listShown);
    auto* page = place(app, new TicketCreatePage(*api, kUid, nav.make()));
    auto* describe = page->findChild<QPlainTextEdit*>("ticketDescribe");
    page->findChild<QLineEdit*>("ticketEmail")->setText("me@kelvra.test");
    page->findChild<QComboBox*>("ticketQuestion")->setCurrentIndex(1);
    QTest::keyClicks(describe, "Slow.");
    page->submit();
    QTRY_VERIFY(app.window->dialogs().hasDialog());
    // The reload happens while the dialog is still open, so it does not depend on how the dialog
    // is closed.
    QTRY_COMPARE(listShown.size(), 1);
    app.window->dialogs().closeTop();  // as Esc or a tap outside does
    QTRY_VERIFY(describe->toPlainText().isEmpty());
    // -1 means no question is chosen, which is what makes the form incomplete again.
    QCOMPARE(page->findChild<QComboBox*>("ticketQuestion")->currentIndex(), -1);
    QVERIFY(page->findChild<QLineEdit*>("ticketEmail")->text().isEmpty());
    QVERIFY(!page->formComplete());
    QVERIFY(!page->findChild<QPushButton*>("submitTicket")->isEnabled());
    // Only the dialog's own button leads to the list; closing it in another way leaves the user on
    // the empty form.
    QVERIFY(nav.opened.isEmpty());
  }

  // Cards and fields by keyboard and screen reader: a card takes the focus and opens
  // with Space, Enter or the press action; Tab leaves the description.
  void keyboardAndScreenReader() {
    ApiFixture fixture;
    auto& server = fixture.addServer();
    auto api = fixture.client(ApiFixture::host(server));
    TestApp app;
    // Key focus needs an active window; without this wait the focus checks below could fail by
    // chance.
    QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
    Navigation nav;
    auto* list = place(app, new TicketListPage(*api, kUid, nav.make()));
    QTRY_COMPARE(list->tickets().size(), 2);
    auto* card = list->findChild<QAbstractButton*>("ticketCard0");
    QVERIFY(card);
    // The policy is a set of bits, so this accepts any policy that includes Tab, such as one that
    // also takes clicks.
    QVERIFY(card->focusPolicy() & Qt::TabFocus);
    QVERIFY(card->accessibleName().startsWith(list->tickets()[0].title));
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Space);
    QTest::keyClick(card, Qt::Key_Return);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(card);
    QCOMPARE(access->role(), QAccessible::Button);
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Space, Return and the press action make three pushes. The accessible press of a Qt button is
    // an animated click that takes effect a moment later, hence the wait.
    QTRY_COMPARE(nav.pushed.size(), 3);
    delete list;

    auto* page = place(app, new TicketCreatePage(*api, kUid, nav.make()));
    auto* describe = page->findChild<QPlainTextEdit*>("ticketDescribe");
    describe->setFocus();
    QTest::keyClicks(describe, "a");
    // By default a plain text edit takes Tab as a character and would trap keyboard users. The
    // focus has to move on, and the text has to stay "a" with no tab added.
    QTest::keyClick(describe, Qt::Key_Tab);
    QVERIFY(!describe->hasFocus());
    QCOMPARE(describe->toPlainText(), QString("a"));
  }

  void emptyListShowsNoRecordAndRefreshEmptiesIt() {
    ApiFixture fixture;
    auto& server = fixture.addServer();
    // Queued before the page exists, because its first load uses this answer up. The refresh below
    // then gets the usual two tickets.
    server.queue("/api_v2/list_order", kelvra::test::ScriptedAnswer::with_data(nlohmann::json::array()));
    auto api = fixture.client(ApiFixture::host(server));
    TestApp app;
    Navigation nav;
    auto* list = place(app, new TicketListPage(*api, kUid, nav.make()));
    QTRY_COMPARE(app.window->overlay().currentText(), QString("No Record"));
    QVERIFY(list->tickets().isEmpty());
    list->refresh();
    QTRY_COMPARE(list->tickets().size(), 2);
    QVERIFY(list->findChild<QWidget*>("ticketCard1"));
    // A refresh that answers an empty list empties the page, without the first load's toast.
    server.queue("/api_v2/list_order", kelvra::test::ScriptedAnswer::with_data(nlohmann::json::array()));
    list->refresh();
    QTRY_VERIFY(list->tickets().isEmpty());
    // The cards have to go as well, not just the data behind them.
    QVERIFY(!list->findChild<QWidget*>("ticketCard0"));
    QVERIFY(!app.window->overlay().isShowing());
    server.queue("/api_v2/list_order", kelvra::test::ScriptedAnswer::with_data(nullptr, 1200));
    list->refresh();
    // A refused refresh gives just the code in a short notice, while a refused first load shows
    // code and message, as listErrorBranches checks.
    QTRY_COMPARE(app.window->overlay().currentText(), QString("Error Code:1200"));
    QCOMPARE(app.window->overlay().currentKind(), NoticeKind::ShortError);
  }

  // The demo's first ticket: the user's question, then the support staff's answer. A
  // message addressed to "admin_api" is the user's own: its time line on the right.
  void ownMessagesOnTheRightSupportOnTheLeft() {
    ApiFixture fixture;
    auto& server = fixture.addServer();
    auto api = fixture.client(ApiFixture::host(server));
    TestApp app;
    Navigation nav;
    // Only id and status are filled in; the page fetches the messages itself.
    Ticket ticket;
    ticket.id = 1;
    ticket.status = "Replied";
    auto* detail = place(app, new TicketDetailPage(*api, kUid, ticket, nav.make()));
    QTRY_COMPARE(detail->view().formDate.size(), 2);
    QTRY_VERIFY(detail->findChild<QWidget*>("ticketMessage1"));
    QTRY_VERIFY(detail->findChild<QWidget*>("ticketMessage1")->width() > 100);  // laid out
    // Tells the side by comparing the centre of the time label with the middle of the bubble: in a
    // bubble 400 wide, a centre at 350 is right and one at 50 is left. It means nothing before the
    // layout has run, so the width is waited for first.
    const auto timeSide = [&](const char* name) {
      auto* bubble = detail->findChild<QWidget*>(name);
      auto* time = bubble->findChild<QLabel*>("bubbleTime");
      return time->geometry().center().x() > bubble->width() / 2 ? QString("right") : QString("left");
    };
    // A screen reader gets the message text as the bubble's name.
    QCOMPARE(detail->findChild<QWidget*>("ticketMessage0")->accessibleName(),
             QString("The Tokyo line does not connect."));
    QTRY_COMPARE(timeSide("ticketMessage0"), QString("right"));
    QCOMPARE(timeSide("ticketMessage1"), QString("left"));

    // A reply is the user's own as well.
    QTest::keyClicks(detail->findChild<QPlainTextEdit*>("ticketReply"), "Works now, thanks.");
    detail->findChild<QPushButton*>("sendReply")->click();
    QTRY_COMPARE(detail->view().formDate.size(), 3);
    QTRY_VERIFY(detail->findChild<QWidget*>("ticketMessage2"));
    QTRY_VERIFY(detail->findChild<QWidget*>("ticketMessage2")->width() > 100);
    QTRY_COMPARE(timeSide("ticketMessage2"), QString("right"));
  }

  // What each page says when the account service refuses or cannot be reached, as the
  // ticket pages' tables give it, in both languages.
  void listErrorBranches() {
    inEachLanguage([](Language language) {
      const bool zh = language == Language::Chinese;
      ApiFixture fixture;
      auto& server = fixture.addServer();
      auto api = fixture.client(ApiFixture::host(server));
      TestApp app;
      Navigation nav;
      auto& overlay = app.window->overlay();
      // First load, unreachable: a one-second toast.
      server.queue("/api_v2/list_order", kelvra::test::ScriptedAnswer{.status = 500});
      auto* list = place(app, new TicketListPage(*api, kUid, nav.make()));
      QTRY_COMPARE(overlay.currentText(), QString(zh ? "加载失败，下拉刷新!" : "Loading Failed! pull to retry!"));
      QCOMPARE(overlay.currentKind(), NoticeKind::Toast);
      // The overlay runs on the test's own clock, so one second passes at once and the toast has
      // to be gone by the next line.
      app.clock.advance(1000);
      QVERIFY(!overlay.isShowing());
      delete list;
      // First load, refused: the service's code and message in an error notice.
      server.queue("/api_v2/list_order", kelvra::test::ScriptedAnswer::with_data(nullptr, 1200));
      list = place(app, new TicketListPage(*api, kUid, nav.make()));
      // The text is compared whole, including the bracket and the space at its end.
      QTRY_COMPARE(overlay.currentText(), QString("error[1200] : ok] "));
      QCOMPARE(overlay.currentKind(), NoticeKind::Error);
      // Refresh, unreachable: the same toast; the list stays.
      list->refresh();
      // This refresh succeeds and fills the list, so the failure that follows has two tickets to
      // preserve.
      QTRY_COMPARE(list->tickets().size(), 2);
      server.queue("/api_v2/list_order", kelvra::test::ScriptedAnswer{.status = 500});
      list->refresh();
      QTRY_COMPARE(overlay.currentText(), QString(zh ? "加载失败，下拉刷新!" : "Loading Failed! pull to retry!"));
      QCOMPARE(list->tickets().size(), 2);
    });
  }

  void detailErrorBranches() {
    inEachLanguage([](Language language) {
      const QString innerError = language == Language::Chinese ? "内部异常" : "Inner Error";
      ApiFixture fixture;
      auto& server = fixture.addServer();
      auto api = fixture.client(ApiFixture::host(server));
      TestApp app;
      Navigation nav;
      auto& overlay = app.window->overlay();
      Ticket ticket;
      ticket.id = 1;
      ticket.status = "Replied";
      // Opening, refused: the code alone.
      server.queue("/api_v2/info_order", kelvra::test::ScriptedAnswer::with_data(nullptr, 1100));
      auto* detail = place(app, new TicketDetailPage(*api, kUid, ticket, nav.make()));
      QTRY_COMPARE(overlay.currentText(), QString("Error Code:1100"));
      QCOMPARE(overlay.currentKind(), NoticeKind::ShortError);
      QVERIFY(detail->view().formDate.isEmpty());
      delete detail;
      // Removes the notice of the refused load, so that the next case starts with an empty
      // overlay.
      overlay.dismiss();
      // Opening, unreachable: the progress notice goes and nothing is said.
      server.queue("/api_v2/info_order", kelvra::test::ScriptedAnswer{.status = 500});
      detail = place(app, new TicketDetailPage(*api, kUid, ticket, nav.make()));
      // One request came from each of the two pages so far. Waiting for the second matters because
      // the overlay is also empty before that page has asked anything, and the next check would
      // then prove nothing.
      QTRY_COMPARE(server.requests().size(), std::size_t{2});
      QTRY_VERIFY(!overlay.isShowing());
      delete detail;
      detail = place(app, new TicketDetailPage(*api, kUid, ticket, nav.make()));
      QTRY_COMPARE(detail->view().formDate.size(), 2);
      // Reloading the messages, refused or unreachable: "Inner Error"; the messages stay.
      for (const auto& answer :
           {kelvra::test::ScriptedAnswer::with_data(nullptr, 1100), kelvra::test::ScriptedAnswer{.status = 500}}) {
        // Both rounds expect the same text, so the notice of the first has to be gone before the
        // second starts.
        overlay.dismiss();
        // Refreshing uses a different request from opening: order_message fetches the messages,
        // info_order the whole ticket.
        server.queue("/api_v2/order_message", answer);
        detail->findChild<QPushButton*>("ticketDetailRefresh")->click();
        QTRY_COMPARE(overlay.currentText(), innerError);
        QCOMPARE(overlay.currentKind(), NoticeKind::ShortError);
        QCOMPARE(detail->view().formDate.size(), 2);
      }
      // Replying and closing, refused: the code alone; the ticket stays open.
      QTest::keyClicks(detail->findChild<QPlainTextEdit*>("ticketReply"), "Still broken.");
      server.queue("/api_v2/update_order", kelvra::test::ScriptedAnswer::with_data(nullptr, 1300));
      detail->findChild<QPushButton*>("sendReply")->click();
      QTRY_COMPARE(overlay.currentText(), QString("Error Code:1300"));
      overlay.dismiss();
      // Reply and close go through the same request, so the two refusals carry different codes,
      // 1300 and 1301, to show which action each notice belongs to.
      server.queue("/api_v2/update_order", kelvra::test::ScriptedAnswer::with_data(nullptr, 1301));
      detail->findChild<QPushButton*>("closeTicket")->click();
      QTRY_COMPARE(overlay.currentText(), QString("Error Code:1301"));
      QCOMPARE(detail->view().status, QString("Replied"));
      // The page leaves only after a close that succeeded.
      QCOMPARE(nav.pops, 0);
    });
  }

  // A reply or a close that cannot reach the service says "Inner Error", as every other
  // failed request of the detail page does.
  void unreachableReplyAndCloseSayInnerError() {
    ApiFixture fixture;
    auto& server = fixture.addServer();
    auto api = fixture.client(ApiFixture::host(server));
    TestApp app;
    Navigation nav;
    auto& overlay = app.window->overlay();
    Ticket ticket;
    ticket.id = 1;
    ticket.status = "Replied";
    auto* detail = place(app, new TicketDetailPage(*api, kUid, ticket, nav.make()));
    QTRY_COMPARE(detail->view().formDate.size(), 2);
    QTest::keyClicks(detail->findChild<QPlainTextEdit*>("ticketReply"), "Still broken.");
    server.queue("/api_v2/update_order", kelvra::test::ScriptedAnswer{.status = 500});
    detail->findChild<QPushButton*>("sendReply")->click();
    QTRY_COMPARE(overlay.currentText(), QString("Inner Error"));
    // The close below is expected to give the same text, so the reply's notice is dismissed first.
    overlay.dismiss();
    server.queue("/api_v2/update_order", kelvra::test::ScriptedAnswer{.status = 500});
    detail->findChild<QPushButton*>("closeTicket")->click();
    QTRY_COMPARE(overlay.currentText(), QString("Inner Error"));
  }
};

// Supplies main() with the application object that widgets need, and runs the private slots above.
// The class is declared in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(TicketPagesTest)
#include "ticket_pages_test.moc"
