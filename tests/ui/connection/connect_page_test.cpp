// The connect page with the recording bridge: the start call and its outbound, the
// status from injected events, counters and run time, the TUN restart, the start-failed
// dialog, the mode sheet, disconnecting, and what the page shows for each line.
#include "ui/connection/connect/connect_page.hpp"
#include "tests/ui/connection/connection_fixture.hpp"
#include "ui/connection/access/line_access.hpp"
#include "ui/connection/connect/connect_button.hpp"
#include "ui/foundation/config/outbound.hpp"
#include "ui/foundation/shell/press_row.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocumentFragment>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

// Shortens the waits that run on real time, so falseStartShowsDialogThenIdle sees the fall back to
// Idle well inside QTRY_COMPARE's default five seconds.
ConnectionPeriods shortPeriods() {
  return {std::chrono::milliseconds(80), std::chrono::milliseconds(80), std::chrono::milliseconds(25)};
}

// Strips the markup of a rich-text label, so a test compares only the words a reader sees. Colours
// must be checked on the raw text() instead.
QString plain(QLabel* label) { return QTextDocumentFragment::fromHtml(label->text()).toPlainText(); }

// Builds the expected string with the same functions the interface uses. The tests therefore check
// that the right node reaches the bridge, not how the JSON is written.
QString nodeOutbound(const SharedNode& node) {
  return outboundJson(sharedNodeOutbound(node.id, node.link, node.nodeName, node.country));
}

// A key as the keyboard gives it: to the widget with the focus, shortcuts first.
void press(Qt::Key key) {
  QWidget* focus = QApplication::focusWidget();
  // A failed QVERIFY returns from this helper only: the calling test is marked as failed but runs
  // on. The focus widget is null while no window of the application is active.
  QVERIFY(focus);
  QTest::keyClick(focus, key);
}

// Turns auto-connect off, so that a test's own click is the only thing that starts a connection.
// QString::replace edits in place, hence the copy; a location without the text comes back
// unchanged.
QString withoutAuto(const QString& location) {
  return QString(location).replace(QStringLiteral("auto=true"), QStringLiteral("auto=false"));
}

}  // namespace

// Each private slot is one test that builds its own ConnectionApp, so connection, settings and
// recorded calls do not carry over between tests. The application language does, because it is set
// outside the fixture.
class ConnectPageTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs once before the tests, since most of them compare captions with English text. The tests
  // that go through both languages switch it with inEachLanguage.
  void initTestCase() { setAppLanguage(Language::English); }

  // Auto-connect 100 ms after set-up sends exactly the start call with the outbound.
  void autoConnectSendsStartWithOutbound() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    const SharedNode node = sharedNode(4);
    t.open(connectLocation(node, true));
    QCOMPARE(t.router().currentPath(), QStringLiteral("/kelvra"));
    // This clock moves only when the test advances it. Stopping at 99 ms and adding 1 pins the
    // delay to exactly 100 ms.
    t.app.clock.advance(99);
    QVERIFY(t.app.bridge.calls().isEmpty());
    t.app.clock.advance(1);
    const auto starts = t.app.bridge.callsOf(QStringLiteral("start_system"));
    // Must come before starts[0]: a failed QCOMPARE leaves the test, so the index is in range
    // below.
    QCOMPARE(starts.size(), 1);
    // Compares the whole argument map, so an extra key beside the outbound would fail as well.
    QCOMPARE(starts[0].argument.toMap(), (QVariantMap{{QStringLiteral("outbound"), nodeOutbound(node)}}));
    // No host event has been emitted yet, so Connecting comes from the start call alone; Connected
    // needs the "Started" event.
    QCOMPARE(t.connection.status(), KelvraStatus::Connecting);
    QCOMPARE(t.connection.currentLine()->tag, QStringLiteral("s_4"));
    // A shared node's traffic is counted: sync and flow reporting are both on.
    // specialLineSkipsTrafficTest expects the opposite for a special line.
    QVERIFY(t.connection.syncEnabled());
    QVERIFY(t.proxy.config().ctl.report_flow);
  }

  // Follows one connection from the click to the stop. The clicks only make bridge calls and set
  // the passing states; the injected events bring Connected and the end.
  void connectedCountersAndRunTime() {
    // Each run-time second lasts several of QTRY's 50 ms polls, so none is missed.
    ConnectionApp t({std::chrono::milliseconds(80), std::chrono::milliseconds(80), std::chrono::milliseconds(250)});
    t.app.account.setUserProfile(makeProfile(3));
    t.open(withoutAuto(connectLocation(sharedNode(4), true)));
    auto* button = t.find<ConnectButton>(QStringLiteral("connectButton"));
    button->click();
    QCOMPARE(button->caption(), QStringLiteral("Connecting..."));
    QCOMPARE(t.app.bridge.callsOf(QStringLiteral("start_system")).size(), 1);
    button->click();  // Connecting: nothing
    // Counts calls of every kind, so the second click may not send a stop either.
    QCOMPARE(t.app.bridge.calls().size(), 1);
    t.app.bridge.emitEvent(QStringLiteral("Started|"));
    QCOMPARE(button->caption(), QStringLiteral("connected"));
    auto* counters = t.find<QWidget>(QStringLiteral("trafficCounters"));
    QVERIFY(counters->isVisible());
    // One string carries two events, each ended by a bar. The counters show whole units of 1024
    // bytes, rounded down: 2048 received gives 2 K, while 1023 sent still gives 0 K.
    t.app.bridge.emitEvent(QStringLiteral("Flow id:1,rx:0,tx:0|Flow id:1,rx:2048,tx:1023|"));
    QCOMPARE(t.find<QLabel>(QStringLiteral("transmitValue"))->text(), QStringLiteral(" 0 K"));
    QCOMPARE(t.find<QLabel>(QStringLiteral("receiveValue"))->text(), QStringLiteral(" 2 K"));
    auto* runTime = t.find<QLabel>(QStringLiteral("runTimeValue"));
    // The comparison is exact, so the label must be caught while it shows each value. Waiting for
    // 1 and then 2 proves that it keeps counting.
    QTRY_COMPARE(runTime->text(), QStringLiteral(" 00:00:01"));
    QTRY_COMPARE(runTime->text(), QStringLiteral(" 00:00:02"));
    // A tap while Connected disconnects.
    button->click();
    // The click only asks for the stop. The counters are checked as hidden once the host has
    // reported "Terminal".
    QCOMPARE(t.connection.status(), KelvraStatus::DisConnecting);
    QCOMPARE(t.app.bridge.callsOf(QStringLiteral("stop")).size(), 1);
    t.app.bridge.emitEvent(QStringLiteral("Terminal|"));
    QVERIFY(!counters->isVisible());
  }

  // Switching TUN while Connected: "stop", then 500 ms after its answer the start call
  // of the new mode with the same outbound.
  void tunSwitchRestarts() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    const SharedNode node = sharedNode(9);
    t.open(withoutAuto(connectLocation(node, true)));
    // The event alone makes the state Connected, with no start call before it. That is why the
    // total of recorded calls below is 1 and holds just the stop.
    t.app.bridge.emitEvent(QStringLiteral("Started|"));
    t.find<QCheckBox>(QStringLiteral("tunSwitch"))->click();
    QCOMPARE(t.proxy.runMode(), WindowsRunMode::Tun);
    // The new mode is also written to the preferences, not only held in the settings state.
    QCOMPARE(t.app.preferences->readRunMode(), WindowsRunMode::Tun);
    QCOMPARE(t.app.bridge.calls().size(), 1);
    QCOMPARE(t.app.bridge.calls()[0].method, QStringLiteral("stop"));
    ConnectionApp::settle();  // the stop's answer
    // The 500 ms count from the stop's answer, so settle() has to deliver that answer before the
    // clock moves. The test emits no "Terminal" event, so the restart hangs on the answer. 499
    // plus 1 pins the delay.
    t.app.clock.advance(499);
    QVERIFY(t.app.bridge.callsOf(QStringLiteral("start_tun")).isEmpty());
    t.app.clock.advance(1);
    const auto starts = t.app.bridge.callsOf(QStringLiteral("start_tun"));
    QCOMPARE(starts.size(), 1);
    // Looks at the outbound only, so the TUN start call may carry further keys.
    QCOMPARE(starts[0].argument.toMap().value(QStringLiteral("outbound")).toString(), nodeOutbound(node));
    QCOMPARE(t.connection.status(), KelvraStatus::Connecting);
  }

  // On an "empty" page the restart uses the running connection's own line.
  void tunSwitchOnEmptyPageRestartsCurrentLine() {
    ConnectionApp t;
    const Outbound line =
        sharedNodeOutbound(3, QStringLiteral("ss://x@127.0.0.1:1"), QStringLiteral("n"), QStringLiteral("jp"));
    // The location opened next names no line, so the restart can take its outbound only from the
    // connection's current line.
    t.connection.setCurrentLine(line);
    t.open(QStringLiteral("/kelvra?type=empty"));
    t.app.bridge.emitEvent(QStringLiteral("Started|"));
    // find() gives null when there is no such widget: without a line of its own the page offers
    // nothing to ping.
    QVERIFY(!t.find<QWidget>(QStringLiteral("pingButton")));
    t.find<QCheckBox>(QStringLiteral("tunSwitch"))->click();
    ConnectionApp::settle();
    t.app.clock.advance(500);
    const auto starts = t.app.bridge.callsOf(QStringLiteral("start_tun"));
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts[0].argument.toMap().value(QStringLiteral("outbound")).toString(), outboundJson(line));
  }

  // With nothing running there is nothing to restart, so the switch makes no bridge call. The
  // stored mode shows in the next connect, which calls start_tun instead of start_system.
  void tunSwitchWhileIdleOnlyStoresTheMode() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    t.open(withoutAuto(connectLocation(sharedNode(2), true)));
    t.find<QCheckBox>(QStringLiteral("tunSwitch"))->click();
    QVERIFY(t.app.bridge.calls().isEmpty());
    t.find<ConnectButton>(QStringLiteral("connectButton"))->click();
    QCOMPARE(t.app.bridge.callsOf(QStringLiteral("start_tun")).size(), 1);
  }

  // A false start answer opens the start-failed dialog; Idle follows the fallback.
  void falseStartShowsDialogThenIdle() {
    ConnectionApp t(shortPeriods());
    t.app.account.setUserProfile(makeProfile(3));
    // The scripted answer has to be in place before the click makes the call.
    t.app.bridge.answer(QStringLiteral("start_system"), QVariant(false));
    t.open(withoutAuto(connectLocation(sharedNode(2), true)));
    t.find<ConnectButton>(QStringLiteral("connectButton"))->click();
    ConnectionApp::settle();
    QVERIFY(t.app.scope.dialogs->hasDialog());
    QCOMPARE(t.app.scope.dialogs->topContent()->objectName(), QStringLiteral("startFailedDialog"));
    // The dialog is already open while the status is still Connecting: the false answer does not
    // reset the status at once. The change to Idle comes later, on real time, so it is waited for.
    QCOMPARE(t.connection.status(), KelvraStatus::Connecting);
    QTRY_COMPARE(t.connection.status(), KelvraStatus::Idle);
  }

  void modeSheetSendsPolicy() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    // DIRECT has no choice of its own on the sheet. It lets the test see the sheet with nothing
    // checked, although the row shows the same label as for AUTO_WHITE.
    t.proxy.setProxyMode(ProxyMode::DIRECT);
    t.open(withoutAuto(connectLocation(sharedNode(2), true)));
    auto* label = t.find<QLabel>(QStringLiteral("proxyModeLabel"));
    QCOMPARE(label->text(), QStringLiteral("Branch Base Rule"));
    t.find<PressRow>(QStringLiteral("proxyModeRow"))->click();
    QCOMPARE(t.app.scope.dialogs->topContent()->objectName(), QStringLiteral("proxyModeSheet"));
    for (const char* name : {"modeChoice_AUTO_WHITERadio", "modeChoice_AUTO_DNSRadio", "modeChoice_GLOBAL_PROXYRadio"})
      QVERIFY(!t.find<QRadioButton>(QString::fromLatin1(name))->isChecked());
    t.find<QRadioButton>(QStringLiteral("modeChoice_GLOBAL_PROXYRadio"))->click();
    // The policy is sent even though nothing is connected. For GLOBAL_PROXY the bridge is given
    // the number 0.
    const auto calls = t.app.bridge.callsOf(QStringLiteral("set_proxy_policy"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].argument.toInt(), 0);
    QCOMPARE(t.proxy.config().ctl.proxy_mode, ProxyMode::GLOBAL_PROXY);
    QCOMPARE(label->text(), QStringLiteral("Global Proxy"));
    // Choosing a mode also closes the sheet; no further button is needed.
    QVERIFY(!t.app.scope.dialogs->hasDialog());
  }

  void trafficConsumedGoesHome() {
    ConnectionApp t;
    UserProfile profile = makeProfile(3);
    // Both amounts are zeroed, so the profile has nothing left to spend on a shared node.
    profile.flow = 0;
    profile.pflow = 0;
    t.app.account.setUserProfile(profile);
    t.open(withoutAuto(connectLocation(sharedNode(2), true)));
    QCOMPARE(t.find<QLabel>(QStringLiteral("remainTraffic"))->text(), QStringLiteral("Remain Traffic:0K (0G)"));
    t.find<ConnectButton>(QStringLiteral("connectButton"))->click();
    // Read before settle(), while the message is up. After it the page has gone home without
    // making any bridge call.
    QCOMPARE(t.app.scope.overlay->currentText(), QStringLiteral("Your traffic has been consumed."));
    ConnectionApp::settle();
    QVERIFY(t.app.bridge.calls().isEmpty());
    QCOMPARE(t.router().currentPath(), QStringLiteral("/desktop_home"));
  }

  // The profile is as empty as in trafficConsumedGoesHome, but a special line does not draw on it,
  // so the click starts the connection.
  void specialLineSkipsTrafficTest() {
    ConnectionApp t;
    UserProfile profile = makeProfile(2);
    profile.flow = 0;
    profile.pflow = 0;
    t.app.account.setUserProfile(profile);
    t.open(withoutAuto(connectLocation(specialLine(5, 40), true)));
    // The bandwidth is shown divided by 1024: the fixture's 204800 becomes 200M. The address is
    // the line's addr field.
    QCOMPARE(t.find<QLabel>(QStringLiteral("specialLineInfo"))->text(),
             QStringLiteral("Bandwidth:200M \nIp:[203.0.113.7]"));
    t.find<ConnectButton>(QStringLiteral("connectButton"))->click();
    QCOMPARE(t.app.bridge.callsOf(QStringLiteral("start_system")).size(), 1);
    QVERIFY(!t.connection.syncEnabled());
    QVERIFY(!t.proxy.config().ctl.report_flow);
  }

  // Leaving is held back while Connected: back() keeps the route and opens a question. Confirming
  // it sends the stop but does not leave; a second back after "Terminal" goes home without asking.
  void backWhileConnectedAsksFirst() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    t.open(withoutAuto(connectLocation(sharedNode(2), true)));
    t.app.bridge.emitEvent(QStringLiteral("Started|"));
    t.router().back();
    QCOMPARE(t.router().currentPath(), QStringLiteral("/kelvra"));
    // The cast gives null if the top dialog is of another class.
    auto* dialog = qobject_cast<MessageDialog*>(t.app.scope.dialogs->topContent());
    QCOMPARE(dialog->objectName(), QStringLiteral("disconnectConfirmDialog"));
    dialog->button(QStringLiteral("disconnectButton"))->click();
    QCOMPARE(t.connection.status(), KelvraStatus::DisConnecting);
    QCOMPARE(t.app.bridge.callsOf(QStringLiteral("stop")).size(), 1);
    QVERIFY(!t.app.scope.dialogs->hasDialog());
    t.app.bridge.emitEvent(QStringLiteral("Terminal|"));
    // The button is looked up as a plain widget and then cast, so the test does not depend on its
    // concrete class.
    qobject_cast<QAbstractButton*>(t.find<QWidget>(QStringLiteral("backButton")))->click();
    ConnectionApp::settle();
    QCOMPARE(t.router().currentPath(), QStringLiteral("/desktop_home"));
  }

  // Pings the page's line and injects the results. A "Ping" event goes through the connection
  // state's delay callback into the lines state, and the page's label follows from there.
  void delayBlockAndPing() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    const SharedNode node = sharedNode(6);
    t.open(withoutAuto(connectLocation(node, true)));
    auto* delay = t.find<QLabel>(QStringLiteral("lineDelay"));
    QCOMPARE(plain(delay), QString());
    qobject_cast<QAbstractButton*>(t.find<QWidget>(QStringLiteral("pingButton")))->click();
    const auto pings = t.app.bridge.callsOf(QStringLiteral("ping"));
    QCOMPARE(pings.size(), 1);
    // The ping takes a list of outbounds; the page sends a list with just its own line.
    QCOMPARE(pings[0].argument.toStringList(), QStringList{nodeOutbound(node)});
    // The tag ties a result to a line: shared node 6 has the tag s_6, so the page takes this delay
    // as its own.
    t.app.bridge.emitEvent(QStringLiteral("Ping tag:s_6,delay:85|"));
    QCOMPARE(plain(delay), QStringLiteral("Delay:85ms"));
    // The colour stands in the label's markup, which plain() would remove, so the raw text is
    // searched for the green of a measured delay.
    QVERIFY(delay->text().contains(QColor(76, 175, 80).name()));
    // A delay of -1 means that no answer came: the label reads Timeout and turns red.
    t.app.bridge.emitEvent(QStringLiteral("Ping tag:s_6,delay:-1|"));
    QCOMPARE(plain(delay), QStringLiteral("Delay: Timeout"));
    QVERIFY(delay->text().contains(QColor(244, 67, 54).name()));
  }

  // Each row gives a kind of line, the days left, the role and the expected notice; an empty text
  // means the notice must stay hidden. Five days left on a special line show it and 30 do not; for
  // the VIP package 0 days show it and 15 do not.
  void renewalNotices_data() {
    QTest::addColumn<int>("kind");  // 0 special line, 1 shared node
    QTest::addColumn<qint64>("days");
    QTest::addColumn<qint64>("role");
    QTest::addColumn<QString>("text");
    QTest::newRow("special 5") << 0 << qint64(5) << qint64(2) << "Special Linebenefits will expire in 5day[ renewal ]";
    // A special line at 0 days has its own wording, whereas the VIP notice at 0 keeps the counting
    // sentence.
    QTest::newRow("special 0") << 0 << qint64(0) << qint64(2) << "Special LineExpired[ renewal ]";
    QTest::newRow("special -2") << 0 << qint64(-2) << qint64(2)
                                << "Special Linebenefits will expire in -2day[ renewal ]";
    QTest::newRow("special 30") << 0 << qint64(30) << qint64(2) << "";
    QTest::newRow("vip 0") << 1 << qint64(0) << qint64(3) << "VIP Packagebenefits will expire in 0day[ renewal ]";
    QTest::newRow("vip 15") << 1 << qint64(15) << qint64(3) << "";
    // Three days left would be near enough, but role 2 gets no package notice on a shared node.
    QTest::newRow("role 2") << 1 << qint64(3) << qint64(2) << "";
  }
  void renewalNotices() {
    QFETCH(int, kind);
    QFETCH(qint64, days);
    QFETCH(qint64, role);
    QFETCH(QString, text);
    ConnectionApp t;
    UserProfile profile = makeProfile(role);
    // A shared node's notice counts from this field, a special line's from its own remain. The
    // row's days go into both.
    profile.time = days;
    t.app.account.setUserProfile(profile);
    t.open(withoutAuto(kind == 0 ? connectLocation(specialLine(5, days), true) : connectLocation(sharedNode(1), true)));
    auto* notice = t.find<QLabel>(QStringLiteral("expiryNotice"));
    QCOMPARE(notice->isVisible(), !text.isEmpty());
    // Rows without a notice end here, as they have no link to follow.
    if (text.isEmpty()) return;
    // Non-breaking spaces are turned into ordinary ones, so the table can be written with plain
    // spaces.
    QCOMPARE(plain(notice).replace(QChar(0xa0), QLatin1Char(' ')), text);
    auto* link = t.find<PressRow>(QStringLiteral("renewalLink"));
    // The link's name is the whole notice, so a screen reader hears the reason along with the
    // link.
    QCOMPARE(link->accessibleName().replace(QChar(0xa0), QLatin1Char(' ')), text);
    // The keyboard reaches it and Enter opens the renewal page.
    link->setFocus();
    QTest::keyClick(link, Qt::Key_Return);
    ConnectionApp::settle();
    QCOMPARE(t.router().currentPath(), kind == 0 ? QStringLiteral("/my_special_line") : QStringLiteral("/market"));
  }

  // Keyboard and screen reader: the mode row takes focus and opens the sheet with Enter;
  // Space on a choice chooses it; Esc closes the sheet before it asks to disconnect.
  void modeSheetByKeyboard() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    // Gives the sheet a checked choice, which is where the focus is expected when it opens again
    // below.
    t.proxy.setProxyMode(ProxyMode::AUTO_WHITE);
    t.app.window->show();
    // Keys go to the focus widget, and there is none until the window is active, so press()
    // depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(t.app.window.get()));
    t.open(withoutAuto(connectLocation(sharedNode(2), true)));
    // Connected on purpose: Esc on the page now raises the disconnect question, so the first Esc
    // really shows that the sheet takes the key.
    t.app.bridge.emitEvent(QStringLiteral("Started|"));
    auto* row = t.find<PressRow>(QStringLiteral("proxyModeRow"));
    // StrongFocus means that both Tab and a click can give the row the focus.
    QCOMPARE(row->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(row->accessibleName(), QStringLiteral("Proxy Model: Branch Base Rule"));
    row->setFocus();
    press(Qt::Key_Return);
    QCOMPARE(t.app.scope.dialogs->topContent()->objectName(), QStringLiteral("proxyModeSheet"));
    // Esc: the sheet goes, the page stays, no disconnect question.
    press(Qt::Key_Escape);
    ConnectionApp::settle();
    QVERIFY(!t.app.scope.dialogs->hasDialog());
    QCOMPARE(t.router().currentPath(), QStringLiteral("/kelvra"));
    // The next Esc asks to disconnect.
    row->setFocus();
    press(Qt::Key_Escape);
    ConnectionApp::settle();
    QVERIFY(t.app.scope.dialogs->hasDialog());
    QVERIFY(t.app.scope.dialogs->topContent()->objectName() != QStringLiteral("proxyModeSheet"));
    // Dismisses the question without answering it, so that the sheet can be opened again.
    t.app.scope.dialogs->closeTop();

    row->click();
    auto* dns = t.find<QRadioButton>(QStringLiteral("modeChoice_AUTO_DNSRadio"));
    QVERIFY(t.find<QRadioButton>(QStringLiteral("modeChoice_AUTO_WHITERadio"))->hasFocus());
    // Moving the focus must not choose anything. The single policy call counted below shows that
    // only Space did.
    dns->setFocus();
    QTest::keyClick(dns, Qt::Key_Space);
    QCOMPARE(t.proxy.config().ctl.proxy_mode, ProxyMode::AUTO_DNS);
    QCOMPARE(t.app.bridge.callsOf(QStringLiteral("set_proxy_policy")).size(), 1);
    QVERIFY(!t.app.scope.dialogs->hasDialog());
  }

  // A screen reader's own action on a choice chooses exactly as a click: one choice
  // checked, the mode set, the sheet closed.
  void modeSheetByAccessibleAction() {
    // Drives the row and the choice only through their accessibility interfaces, with no mouse or
    // key event.
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    t.proxy.setProxyMode(ProxyMode::AUTO_WHITE);
    t.open(withoutAuto(connectLocation(sharedNode(2), true)));
    QAccessibleInterface* rowAccess = QAccessible::queryAccessibleInterface(t.find<PressRow>("proxyModeRow"));
    QVERIFY(rowAccess && rowAccess->actionInterface());
    QCOMPARE(rowAccess->role(), QAccessible::Button);
    rowAccess->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Waited for rather than checked at once, because an accessible action may take effect only
    // after the event loop has run.
    QTRY_VERIFY(t.app.scope.dialogs->hasDialog());
    auto* global = t.find<QRadioButton>(QStringLiteral("modeChoice_GLOBAL_PROXYRadio"));
    QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(global);
    QCOMPARE(choice->role(), QAccessible::RadioButton);
    const QStringList actions = choice->actionInterface()->actionNames();
    QVERIFY(!actions.isEmpty());
    // For a radio button Qt's own interface offers a toggle, which emits toggled but not clicked.
    // A sheet that listened for clicks alone would miss it.
    choice->actionInterface()->doAction(actions.first());
    QTRY_COMPARE(t.proxy.config().ctl.proxy_mode, ProxyMode::GLOBAL_PROXY);
    // The mode must be sent once, even though checking one choice also unchecks another.
    QCOMPARE(t.app.bridge.callsOf(QStringLiteral("set_proxy_policy")).size(), 1);
    QTRY_VERIFY(!t.app.scope.dialogs->hasDialog());
  }

  // Names follow the language; every control Tab reaches has a name.
  void namesFollowTheLanguage() {
    inEachLanguage([](Language language) {
      // Built inside the lambda, so the widgets are created after the language has been switched.
      ConnectionApp t;
      t.app.account.setUserProfile(makeProfile(3));
      t.open(withoutAuto(connectLocation(sharedNode(2), true)));
      const bool chinese = language == Language::Chinese;
      QCOMPARE(t.find<QWidget>(QStringLiteral("backButton"))->accessibleName(),
               chinese ? QStringLiteral("返回") : QStringLiteral("Back"));
      QCOMPARE(t.find<QWidget>(QStringLiteral("connectButton"))->accessibleName(),
               chinese ? QStringLiteral("连接") : QStringLiteral("Connect"));
      // The bare word "tun" would tell a listener nothing, so the switch needs a fuller name in
      // either language.
      QVERIFY(t.find<QWidget>(QStringLiteral("tunSwitch"))->accessibleName() != QStringLiteral("tun"));
      QVERIFY2(unnamedTabStops(t.router().currentWidget()).isEmpty(),
               qPrintable(unnamedTabStops(t.router().currentWidget()).join(", ")));
      t.find<PressRow>(QStringLiteral("proxyModeRow"))->click();
      // The sheet lives in the dialog host, outside the page's widget, so its controls are checked
      // separately.
      QVERIFY2(unnamedTabStops(t.app.scope.dialogs->topContent()).isEmpty(),
               qPrintable(unnamedTabStops(t.app.scope.dialogs->topContent()).join(", ")));
    });
  }

  // The TUN hint wraps at a narrow window instead of being cut.
  void tunHintIsNeverCut() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    t.app.window->resize(700, 720);
    t.open(withoutAuto(connectLocation(sharedNode(2), true)));
    auto* hint = t.find<QLabel>(QStringLiteral("tunText"));
    // heightForWidth() means something only once the layout has given the label a width.
    QTRY_VERIFY(hint->width() > 0);
    // A wrapped label needs more height as it gets narrower. Less height than this would cut off
    // its last lines.
    QVERIFY2(hint->height() >= hint->heightForWidth(hint->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(hint->height()).arg(hint->heightForWidth(hint->width()))));
    saveScreenshot(t.app.window.get(), QStringLiteral("connection_connect_700"));
  }

  // The connect page through one run, in both languages (a gallery run also pictures
  // each step): idle, connecting, connected with traffic, the mode sheet, the disconnect
  // question, a failed start, and a special line about to run out.
  void screens() {
    inEachLanguage([](Language language) {
      // Picks the expected text for the current language. The literals are decoded as UTF-8, which
      // the Chinese ones need.
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      ConnectionApp t;
      UserProfile profile = makeProfile(3);
      profile.time = 6;
      t.app.account.setUserProfile(profile);
      // Node 1 has the tag s_1, so the page opens with a known delay and no ping is needed.
      t.app.lines.setLineDelay(QStringLiteral("s_1"), 85);
      QWidget* window = t.app.window.get();
      t.open(withoutAuto(connectLocation(sharedNode(1), true)));
      // The test sets no proxy mode, so "Branch Base DNS" is what the row shows by default.
      for (const QString& text : {says("Proxy Model", "代理模式"), says("Branch Base DNS", "智能分流-DNS"),
                                  says("Remain Traffic:1536000K (2G)", "剩余流量:1536000K (2G)")})
        QVERIFY(shows(window, text));
      QVERIFY(!visibleTexts(window).contains(says("Connecting...", "连接中...")));
      saveScreenshot(window, QStringLiteral("connection_connect_idle"));
      t.find<ConnectButton>(QStringLiteral("connectButton"))->click();
      QVERIFY(shows(window, says("Connecting...", "连接中...")));
      saveScreenshot(window, QStringLiteral("connection_connect_connecting"));
      // Three events in one string. 2048000 bytes divided by 1024 are 2000 K received, and 512000
      // are 500 K sent.
      t.app.bridge.emitEvent(QStringLiteral("Started|Flow id:1,rx:0,tx:0|Flow id:1,rx:2048000,tx:512000|"));
      for (const QString& text : {says("connected", "已连接"), says("Transmit", "上行"), says("Receive", "下行"),
                                  says("Run Time", "运行时间")})
        QVERIFY(shows(window, text));
      QVERIFY(shows(window, QStringLiteral(" 2000 K")));
      QVERIFY(shows(window, QStringLiteral(" 500 K")));
      saveScreenshot(window, QStringLiteral("connection_connect_connected"));
      t.find<PressRow>(QStringLiteral("proxyModeRow"))->click();
      QWidget* sheet = t.app.scope.dialogs->topContent();
      QVERIFY(sheet);
      for (const QString& text :
           {says("Branch Base Rule", "智能分流-白名单"),
            says("Traffic is filtered by built-in rules—fast, stealthy, but rules have limits.",
                 "根据内置规则,来区分流量,打开速度快，隐蔽性强,但是规则有局限性"),
            says("Branch Base DNS", "智能分流-DNS"),
            says("DNS-resolved traffic splitting: slower, less stealthy, precise, least data usage.",
                 "根据dns解析来区分流量, 打开速度稍慢，隐蔽弱，分流精准，流量消耗最小"),
            says("Global Proxy", "全局代理"),
            says("All data is accessed through a proxy, and the data usage is relatively high.",
                 "所有的数据都通过代理方式访问,流量消耗最快")})
        QVERIFY(shows(sheet, text));
      saveScreenshot(window, QStringLiteral("connection_connect_mode_sheet"));
      // The sheet has to go first, so that the question opened by back() is the top dialog.
      t.app.scope.dialogs->closeTop();
      t.router().back();
      QWidget* question = t.app.scope.dialogs->topContent();
      QVERIFY(question);
      for (const QString& text :
           {says("Notify", "提示"), says("The line is connected, is it disconnected?", "线路已连接，是否断开"),
            says("Keep", "保持连接"), says("Disconnect", "断开连接")})
        QVERIFY(shows(question, text));
      saveScreenshot(window, QStringLiteral("connection_connect_disconnect_dialog"));
      t.app.scope.dialogs->closeTop();
      // Closing the question left the line connected. The host's end event brings it down, so the
      // next click starts a connection instead of stopping one.
      t.app.bridge.emitEvent(QStringLiteral("Terminal|"));
      // The first start used the bridge's default answer; from here on the same call fails.
      t.app.bridge.answer(QStringLiteral("start_system"), QVariant(false));
      t.find<ConnectButton>(QStringLiteral("connectButton"))->click();
      ConnectionApp::settle();
      QWidget* failed = t.app.scope.dialogs->topContent();
      QVERIFY(failed);
      for (const QString& text :
           {says("Start Failed", "启动失败"),
            says("Possible antivirus blockage. Please add Kelvra and kelvra_service to the exclusion list.",
                 "可能是被杀毒软件拦截，请在杀毒软件中，将Kelvra 以及kelvra_service添加到信任区,如需协助，可提交工单"),
            says("I Know", "我知道了")})
        QVERIFY(shows(failed, text));
      saveScreenshot(window, QStringLiteral("connection_connect_start_failed"));
      t.app.scope.dialogs->closeTop();
      t.open(withoutAuto(connectLocation(specialLine(5, 5), true)));
      // Searches the current route's widget rather than the whole window, so a label of the same
      // name on the earlier connect page cannot be found instead.
      auto* notice = t.router().currentWidget()->findChild<QLabel*>(QStringLiteral("expiryNotice"));
      QVERIFY(notice);
      QTRY_VERIFY(notice->isVisible());
      // The special line has 5 days left and the profile 6, so the 5 shows that the notice counts
      // the line's own days.
      QCOMPARE(plain(notice).replace(QChar(0xa0), QLatin1Char(' ')),
               says("Special Linebenefits will expire in 5day[ renewal ]", "专线权益将在5天后到期![ 立刻续费 ]"));
      saveScreenshot(window, QStringLiteral("connection_connect_special_renewal"));
    });
  }
};

// Makes the QApplication and runs the slots. The moc file is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(ConnectPageTest)
#include "connect_page_test.moc"
