// Support tickets against the test account service: create, list, detail with its
// bubbles, reply and close; a failed reply keeps its text.
#include "ui/account/support/ticket_pages.hpp"
#include "tests/ui/api/api_fixture.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/account/support/support_texts.hpp"
#include "ui/foundation/common/dialog_host.hpp"
#include "ui/foundation/common/loading_overlay.hpp"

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

constexpr qint64 kUid = 10001;

struct Navigation {
  QStringList opened, pushed;
  int pops = 0;
  TicketNavigation make() {
    return {[this](const QString& l) { opened << l; }, [this](const QString& l) { pushed << l; }, [this] { ++pops; }};
  }
};

// The page filling the test window, under its dialogs and overlay.
template <class Page>
Page* place(TestApp& app, Page* page) {
  page->setParent(app.window.get());
  page->setGeometry(app.window->rect());
  page->show();
  page->lower();
  return page;
}

}  // namespace

class TicketPagesTest : public QObject {
  Q_OBJECT
 private slots:
  void timesAndStatuses() {
    QCOMPARE(ticketTimeText("2026-03-09 07:05:02"), QString("3/9 7:5:2"));
    QCOMPARE(ticketTimeText("2026-03-09T07:05:02"), QString("3/9 7:5:2"));
    QCOMPARE(ticketTimeText("yesterday"), QString("yesterday"));
    const QDateTime utc(QDate(2026, 3, 9), QTime(7, 5, 2), Qt::UTC);
    const QDateTime local = utc.toLocalTime();
    QCOMPARE(ticketTimeText("2026-03-09T07:05:02Z"), QString("%1/%2 %3:%4:%5")
                                                         .arg(local.date().month())
                                                         .arg(local.date().day())
                                                         .arg(local.time().hour())
                                                         .arg(local.time().minute())
                                                         .arg(local.time().second()));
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
      QVERIFY(!submit->isEnabled());
      page->findChild<QComboBox*>("ticketQuestion")->setCurrentIndex(2);
      QVERIFY(submit->isEnabled());
      QCOMPARE(page->findChild<QLabel*>("ticketCounter")->text(), QString("15/300"));
      // Typing beyond 300 characters is refused.
      page->findChild<QPlainTextEdit*>("ticketDescribe")->setPlainText(QString(310, 'x'));
      QCOMPARE(page->findChild<QPlainTextEdit*>("ticketDescribe")->toPlainText().size(), 300);
      page->findChild<QPlainTextEdit*>("ticketDescribe")->setPlainText("The line drops.");
      QVERIFY2(unnamedTabStops(page).isEmpty(), qPrintable(unnamedTabStops(page).join(", ")));
      saveScreenshot(app.window.get(), "ticket_create");

      submit->click();
      QVERIFY(!submit->isEnabled());  // no second submission while one runs
      QCOMPARE(app.window->overlay().currentText(), support_texts::submitting.text());
      QTRY_VERIFY(app.window->dialogs().hasDialog());
      QVERIFY(!app.window->overlay().isShowing());
      saveScreenshot(app.window.get(), "ticket_created_dialog");
      bool found = false;
      for (const auto& request : server.requests())
        if (request.target == "/api_v2/create_ticket") {
          const auto& form = request.json["work_order"];
          QCOMPARE(QString::fromStdString(form["title"]),
                   QString(language == Language::Chinese ? "充值问题" : "Recharge issue"));
          QCOMPARE(QString::fromStdString(form["form_data"]), QString("The line drops."));
          QCOMPARE(QString::fromStdString(form["email"]), QString());
          QCOMPARE(QString::fromStdString(form["photo"]), QString());
          found = true;
        }
      QVERIFY(found);
      app.window->dialogs().topContent()->findChild<QPushButton*>("ticketCreatedOk")->click();
      QVERIFY(!app.window->dialogs().hasDialog());
      QCOMPARE(nav.opened, QStringList{"/work_order_list"});
    });
  }

  void createFailureIsShownAndTheFormStays() {
    ApiFixture fixture;
    auto& server = fixture.addServer();
    server.script("/api_v2/create_ticket", kelvra::test::ScriptedAnswer::with_data(nullptr, 1040));
    auto api = fixture.client(ApiFixture::host(server));
    TestApp app;
    Navigation nav;
    auto* page = place(app, new TicketCreatePage(*api, kUid, nav.make()));
    page->findChild<QComboBox*>("ticketQuestion")->setCurrentIndex(0);
    QTest::keyClicks(page->findChild<QPlainTextEdit*>("ticketDescribe"), "x");
    page->submit();
    QTRY_COMPARE(app.window->overlay().currentKind(), NoticeKind::Error);
    QCOMPARE(app.window->overlay().currentText(), QString("Submit Work Order Failed,Error Code:1040"));
    QVERIFY(page->findChild<QPushButton*>("submitTicket")->isEnabled());
    // Emptied description: the form is no longer complete and nothing is sent.
    page->findChild<QPlainTextEdit*>("ticketDescribe")->clear();
    QVERIFY(!page->formComplete());
  }

  void listDetailReplyAndClose() {
    inEachLanguage([this](Language) {
      ApiFixture fixture;
      auto& server = fixture.addServer();
      auto api = fixture.client(ApiFixture::host(server));
      TestApp app;
      Navigation nav;
      auto* list = place(app, new TicketListPage(*api, kUid, nav.make()));
      QTRY_COMPARE(list->tickets().size(), 2);
      QCOMPARE(list->findChild<QLabel*>("ticketNumber0")->text(), support_texts::orderNumber.text() + ": 1");
      QVERIFY2(unnamedTabStops(list).isEmpty(), qPrintable(unnamedTabStops(list).join(", ")));
      saveScreenshot(app.window.get(), "ticket_list");

      // A tap on a card opens the detail page with the ticket as its parameter.
      QTest::mouseClick(list->findChild<QWidget*>("ticketCard0"), Qt::LeftButton);
      QCOMPARE(nav.pushed.size(), 1);
      QVERIFY(nav.pushed[0].startsWith("/work_order_desc?param="));
      const Ticket first = list->tickets()[0];

      list->hide();  // the detail page stands above the list, as the router would show it
      auto* detail = place(app, new TicketDetailPage(*api, kUid, first, nav.make()));
      QTRY_COMPARE(detail->view().formDate.size(), 2);
      QVERIFY(detail->findChild<QWidget*>("ticketMessage1"));
      QVERIFY(detail->findChild<QPushButton*>("closeTicket")->isVisible());
      auto* reply = detail->findChild<QPlainTextEdit*>("ticketReply");
      auto* send = detail->findChild<QPushButton*>("sendReply");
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
      QTRY_COMPARE(detail->view().formDate.size(), 3);
      QVERIFY(reply->toPlainText().isEmpty());
      QVERIFY(!send->isEnabled());
      QCOMPARE(detail->view().formDate.last().content, QString("Still broken."));

      // Closing returns "Closed" to the list, whose card follows.
      detail->findChild<QPushButton*>("closeTicket")->click();
      QTRY_COMPARE(nav.pops, 1);
      QTRY_COMPARE(list->tickets()[0].status, QString("Closed"));
      QCOMPARE(list->findChild<QLabel*>("ticketStatus0")->toolTip(), support_texts::status.text() + ": Closed");
      delete detail;

      // A closed ticket has neither the reply row nor the close button.
      auto* closed = place(app, new TicketDetailPage(*api, kUid, list->tickets()[1], nav.make()));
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
    QSignalSpy listShown(list, &TicketListPage::listShown);
    auto* page = place(app, new TicketCreatePage(*api, kUid, nav.make()));
    auto* describe = page->findChild<QPlainTextEdit*>("ticketDescribe");
    page->findChild<QLineEdit*>("ticketEmail")->setText("me@kelvra.test");
    page->findChild<QComboBox*>("ticketQuestion")->setCurrentIndex(1);
    QTest::keyClicks(describe, "Slow.");
    page->submit();
    QTRY_VERIFY(app.window->dialogs().hasDialog());
    QTRY_COMPARE(listShown.size(), 1);
    app.window->dialogs().closeTop();  // as Esc or a tap outside does
    QTRY_VERIFY(describe->toPlainText().isEmpty());
    QCOMPARE(page->findChild<QComboBox*>("ticketQuestion")->currentIndex(), -1);
    QVERIFY(page->findChild<QLineEdit*>("ticketEmail")->text().isEmpty());
    QVERIFY(!page->formComplete());
    QVERIFY(!page->findChild<QPushButton*>("submitTicket")->isEnabled());
    QVERIFY(nav.opened.isEmpty());
  }

  // Cards and fields by keyboard and screen reader: a card takes the focus and opens
  // with Space, Enter or the press action; Tab leaves the description.
  void keyboardAndScreenReader() {
    ApiFixture fixture;
    auto& server = fixture.addServer();
    auto api = fixture.client(ApiFixture::host(server));
    TestApp app;
    QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
    Navigation nav;
    auto* list = place(app, new TicketListPage(*api, kUid, nav.make()));
    QTRY_COMPARE(list->tickets().size(), 2);
    auto* card = list->findChild<QAbstractButton*>("ticketCard0");
    QVERIFY(card);
    QVERIFY(card->focusPolicy() & Qt::TabFocus);
    QVERIFY(card->accessibleName().startsWith(list->tickets()[0].title));
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Space);
    QTest::keyClick(card, Qt::Key_Return);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(card);
    QCOMPARE(access->role(), QAccessible::Button);
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(nav.pushed.size(), 3);
    delete list;

    auto* page = place(app, new TicketCreatePage(*api, kUid, nav.make()));
    auto* describe = page->findChild<QPlainTextEdit*>("ticketDescribe");
    describe->setFocus();
    QTest::keyClicks(describe, "a");
    QTest::keyClick(describe, Qt::Key_Tab);
    QVERIFY(!describe->hasFocus());
    QCOMPARE(describe->toPlainText(), QString("a"));
  }

  void emptyListShowsNoRecordAndRefreshEmptiesIt() {
    ApiFixture fixture;
    auto& server = fixture.addServer();
    server.queue("/api_v2/list_order", kelvra::test::ScriptedAnswer::with_data(nlohmann::json::array()));
    auto api = fixture.client(ApiFixture::host(server));
    TestApp app;
    Navigation nav;
    auto* list = place(app, new TicketListPage(*api, kUid, nav.make()));
    QTRY_COMPARE(app.window->overlay().currentText(), support_texts::noRecord.text());
    QVERIFY(list->tickets().isEmpty());
    list->refresh();
    QTRY_COMPARE(list->tickets().size(), 2);
    server.queue("/api_v2/list_order", kelvra::test::ScriptedAnswer::with_data(nullptr, 1200));
    list->refresh();
    QTRY_COMPARE(app.window->overlay().currentText(), QString("Error Code:1200"));
    QCOMPARE(list->tickets().size(), 2);
  }
};

QTEST_MAIN(TicketPagesTest)
#include "ticket_pages_test.moc"
