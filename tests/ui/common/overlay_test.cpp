// The loading overlay's six kinds, their lifetimes on a manual clock, replacement and
// dismissal by token; dialogs over the mask; the shared views.
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"
#include "ui/foundation/widgets/shared_views.hpp"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

// Lets a data column store the enum and QFETCH read it back. The macro has to stand outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(kelvra::ui::NoticeKind)

class OverlayTest : public QObject {
  Q_OBJECT
 private slots:
  // Timed kinds close by themselves after the default 2000 ms; progress and error stay until
  // something closes them.
  void lifetimes_data() {
    QTest::addColumn<NoticeKind>("kind");
    QTest::addColumn<bool>("timed");
    QTest::newRow("progress") << NoticeKind::Progress << false;
    QTest::newRow("info") << NoticeKind::Info << true;
    QTest::newRow("short error") << NoticeKind::ShortError << true;
    QTest::newRow("error") << NoticeKind::Error << false;
    QTest::newRow("success") << NoticeKind::Success << true;
    QTest::newRow("toast") << NoticeKind::Toast << true;
  }
  // The clock moves only when told to, so the limit can be hit exactly: still showing at 1999 ms,
  // decided at 2000 ms. The further minute shows that an untimed notice has no longer limit of its
  // own.
  void lifetimes() {
    QFETCH(NoticeKind, kind);
    QFETCH(bool, timed);
    TestApp app;
    auto& overlay = app.window->overlay();
    overlay.showNotice(kind, "text");
    app.clock.advance(1999);
    QVERIFY(overlay.isShowing());
    app.clock.advance(1);
    QCOMPARE(overlay.isShowing(), !timed);
    app.clock.advance(60000);
    QCOMPARE(overlay.isShowing(), !timed);
  }

  void successTakesTheCallersTime() {
    TestApp app;
    auto& overlay = app.window->overlay();
    // The caller's 5000 ms takes the place of the default 2000 ms, so the notice must outlive the
    // default and end at 5000 exactly.
    overlay.showNotice(NoticeKind::Success, "done", {.durationMs = 5000});
    app.clock.advance(4999);
    QVERIFY(overlay.isShowing());
    app.clock.advance(1);
    QVERIFY(!overlay.isShowing());
  }

  void newerNoticeReplacesAndKeepsItsOwnTime() {
    TestApp app;
    auto& overlay = app.window->overlay();
    QSignalSpy closed(&overlay, &LoadingOverlay::noticeClosed);
    const NoticeToken first = overlay.showNotice(NoticeKind::Info, "first");
    app.clock.advance(1500);
    // The first notice is replaced 1500 ms into its 2000 ms. The advance below brings it to 2500
    // ms, and since a progress notice has no limit, only a leftover timer could close the second
    // one.
    const NoticeToken second = overlay.showNotice(NoticeKind::Progress, "second");
    // Being replaced counts as being closed: the signal comes once, with the token of the notice
    // that went away, so its owner can tell that it is gone.
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed[0][0].value<NoticeToken>(), first);
    app.clock.advance(1000);  // the first notice's time has passed: it closes nothing
    QCOMPARE(overlay.currentText(), QString("second"));
    QVERIFY(!overlay.dismiss(first));  // an old token closes nothing
    QVERIFY(overlay.isShowing());
    // With a token, dismiss returns whether it closed something, which is true only for the notice
    // now showing.
    QVERIFY(overlay.dismiss(second));
    QVERIFY(!overlay.isShowing());
  }

  void dismissClosesWhateverShows() {
    TestApp app;
    auto& overlay = app.window->overlay();
    // An error has no time limit, so only the dismiss below can be what closes it.
    overlay.showNotice(NoticeKind::Error, "err");
    overlay.dismiss();
    QVERIFY(!overlay.isShowing());
    overlay.dismiss();  // nothing showing: no harm
  }

  void tapClosesOnlyWhereAllowed() {
    TestApp app;
    auto& overlay = app.window->overlay();
    overlay.showNotice(NoticeKind::Error, "tap me");
    // The click lands near the corner, away from the text: the whole overlay takes the tap, not
    // just the notice box.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!overlay.isShowing());
    // With a mask the overlay catches the click but must not close, so the page stays blocked
    // while the work goes on.
    overlay.showNotice(NoticeKind::Progress, "busy", {.tapCloses = false, .mask = true});
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(overlay.isShowing());
    // Without a mask a progress notice lets taps through to the page.
    overlay.showNotice(NoticeKind::Progress, "busy");
    // QTest hands a click straight to the widget it is given, so letting taps through can't be
    // seen by clicking the overlay. The attribute is checked instead.
    QVERIFY(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
  }

  // A QLabel left at its default guesses the format and would draw this text in bold. Plain text
  // shows the tags as they were typed, whatever the notice carries.
  void textIsPlain() {
    TestApp app;
    auto& overlay = app.window->overlay();
    overlay.showNotice(NoticeKind::Info, "<b>bold</b>");
    auto* label = overlay.findChild<QLabel*>("noticeText");
    QCOMPARE(label->textFormat(), Qt::PlainText);
  }

  // Dialogs form a stack in opening order. closeTop takes off the newest and uncovers the one
  // below, while close finds a dialog by its content widget.
  void dialogsStackAndClose() {
    TestApp app;
    auto& dialogs = app.window->dialogs();
    auto* first = new QLabel("first");
    auto* second = new QLabel("second");
    dialogs.open(first);
    dialogs.open(second, {DialogPlacement::BottomSheet, true});
    QCOMPARE(dialogs.count(), 2);
    QCOMPARE(dialogs.topContent(), second);
    QVERIFY(dialogs.closeTop());
    QCOMPARE(dialogs.topContent(), first);
    QVERIFY(dialogs.close(first));
    QVERIFY(!dialogs.hasDialog());
  }

  void linkDialogOpensOnlyHttps() {
    TestApp app;
    // The dialog's buttons are found by object name, built from a fixed prefix and not from the
    // "upgradeDialog" given here. The opened link is read back from the test host.
    openLinkDialog(app.window.get(), {"upgradeDialog", "Upgrade", "A new version", "Cancel", "Open",
                                      QUrl("https://example.com/download")});
    auto* dialog = app.window->dialogs().topContent();
    QVERIFY(dialog);
    dialog->findChild<QPushButton*>("linkDialogOpen")->click();
    QCOMPARE(app.host.opened, QList<QUrl>{QUrl("https://example.com/download")});
    QVERIFY(app.window->dialogs().hasDialog());  // stays open after the link
    dialog->findChild<QPushButton*>("linkDialogCancel")->click();
    QVERIFY(!app.window->dialogs().hasDialog());
    // These two go directly to the host: a script URL and a plain http one are both refused with
    // false.
    QVERIFY(!app.host.openInBrowser(QUrl("javascript:alert(1)"), false));
    QVERIFY(!app.host.openInBrowser(QUrl("http://example.com"), false));
  }

  void copyActions() {
    TestApp app;
    auto* row = new CopyRow("contactRow", new QLabel("support@example.com"), "support@example.com", app.window.get());
    // The button's object name is the row's name with "Copy" added, so "contactRow" gives
    // "contactRowCopy".
    row->findChild<QPushButton*>("contactRowCopy")->click();
    // Retries while events are processed, because the text need not have reached the clipboard
    // when click returns.
    QTRY_COMPARE(app.host.clipboard, QString("support@example.com"));
    QVERIFY(!app.window->overlay().isShowing());  // the row shows no notice
    // The free function does what the row does not: after copying it also shows a success notice.
    copyToClipboard(app.window.get(), "invite text");
    QTRY_COMPARE(app.window->overlay().currentText(), foundation_texts::copied.text());
    QCOMPARE(app.window->overlay().currentKind(), NoticeKind::Success);
  }

  // Each kind of notice shows its text over the page, and a sheet of message bubbles
  // puts the user's own on the right (a gallery run also pictures them).
  void screens() {
    // The body runs once per language with a new TestApp each time, so nothing from one language's
    // run is left showing in the next.
    inEachLanguage([](Language language) {
      TestApp app(QSize(480, 640));
      auto& overlay = app.window->overlay();
      // The expected texts are spelled out here and not taken from the tables, so a wrong entry in
      // a table is caught too.
      const QString loading = QString::fromUtf8(language == Language::Chinese ? "正在加载。。。" : "Loading...");
      const QString networkError = QString::fromUtf8(language == Language::Chinese ? "网络异常" : "Network Error");
      const std::pair<NoticeKind, const char*> kinds[] = {
          {NoticeKind::Progress, "progress"}, {NoticeKind::Info, "info"},       {NoticeKind::ShortError, "short_error"},
          {NoticeKind::Error, "error"},       {NoticeKind::Success, "success"}, {NoticeKind::Toast, "toast"}};
      for (const auto& [kind, name] : kinds) {
        // Each notice replaces the one before, so no dismiss is needed between them. Error shows
        // the network text, the other kinds the loading text, and only progress gets a mask.
        overlay.showNotice(
            kind, kind == NoticeKind::Error ? foundation_texts::networkError.text() : foundation_texts::loading.text(),
            {.mask = kind == NoticeKind::Progress});
        QVERIFY2(overlay.isVisible(), name);
        QVERIFY2(shows(&overlay, kind == NoticeKind::Error ? networkError : loading), name);
        saveScreenshot(app.window.get(), QStringLiteral("overlay_%1").arg(QLatin1String(name)));
      }
      // The last notice of the loop is still up, since the clock was not moved; it is taken away
      // before the sheet is opened and pictured.
      overlay.dismiss();
      auto* bubbles = new QWidget;
      auto* column = new QVBoxLayout(bubbles);
      auto* theirs = new MessageBubble("2026-12-18 10:00", "How can we help?", false);
      auto* mine = new MessageBubble("2026-12-18 10:05", "The line drops.", true);
      column->addWidget(theirs);
      column->addWidget(mine);
      // A plain QWidget paints no background of its own, so without this the page would show
      // between the bubbles.
      bubbles->setAutoFillBackground(true);
      app.window->dialogs().open(bubbles, {DialogPlacement::BottomSheet, true});
      // Tells the side by the middle of the time label: in a bubble 400 wide it has to lie beyond
      // 200 to count as right.
      const auto timeOnTheRight = [](QWidget* bubble) {
        auto* time = bubble->findChild<QLabel*>("bubbleTime");
        return time->geometry().center().x() > bubble->width() / 2;
      };
      // Qt gives a child widget a width of 100 until a layout sets it, so more than 100 means real
      // geometry. The side checks below read positions and would be meaningless earlier.
      QTRY_VERIFY(mine->width() > 100);  // laid out
      QVERIFY(shows(bubbles, "The line drops."));
      QVERIFY(shows(bubbles, "2026-12-18 10:00"));
      QVERIFY(timeOnTheRight(mine));
      QVERIFY(!timeOnTheRight(theirs));
      saveScreenshot(app.window.get(), QStringLiteral("sheet_bubbles"));
    });
  }
};

// Widgets need a full QApplication, so the main without a GUI won't do here.
QTEST_MAIN(OverlayTest)
#include "overlay_test.moc"
