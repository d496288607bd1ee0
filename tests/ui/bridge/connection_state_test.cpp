// The connection status machine with short injected periods: event items, the
// fallbacks of both phases, a stale timer, the quota stop and events during its wait,
// and the paused subscription.
#include "ui/foundation/bridge/connection_state.hpp"
#include "tests/ui/support/recording_bridge.hpp"

#include <QSignalSpy>
#include <QTest>

using namespace kelvra::ui;
using kelvra::ui::test::RecordingBridge;
using namespace std::chrono_literals;

namespace {

// Feeds event texts to a ConnectionState and watches its status, counters, run time and the calls
// it makes on the bridge. A text holds items that each end in "|" and are read from left to right.
// An emitted text takes effect at once, but the answer to a "stop" needs the event loop, so tests
// wait after it. The periods are 300 ms for the connecting fallback, 200 ms for the disconnecting
// one and 20 ms for one tick of the run time; the waits below are chosen around them.
constexpr ConnectionPeriods kPeriods{300ms, 200ms, 20ms};

struct Fixture {
  RecordingBridge bridge;
  QList<std::pair<QString, qint64>> pings;
  // Read when a sync arrives, so a test can change it in the middle of a run. No value means there
  // is no user profile.
  std::optional<qint64> remaining = 100;  // what the sync callback answers
  QList<std::pair<qint64, qint64>> syncs;
  // The callbacks use the lists and the value above, so this member stays last: it is built after
  // them and destroyed before them.
  ConnectionState state{bridge, [this](const QString& tag, qint64 delay) { pings.append({tag, delay}); },
                        [this](qint64 flow, qint64 pflow) {
                          syncs.append({flow, pflow});
                          return remaining;
                        },
                        kPeriods};
  // A new state holds its events back until it is resumed, so without this the texts would only be
  // queued.
  Fixture() { state.resumeHostEvents(); }
};

}  // namespace

class ConnectionStateTest : public QObject {
  Q_OBJECT
 private slots:
  void startedWhileIdleConnectsAndTicks() {
    Fixture f;
    // Counters reported before the run must not show up in it: rx 5 and tx 6 are gone after
    // "Started".
    f.bridge.emitEvent("Flow id:1,rx:5,tx:6|");
    f.bridge.emitEvent("Started|");
    QCOMPARE(f.state.status(), KelvraStatus::Connected);
    QCOMPARE(f.state.rx(), 0);
    QCOMPARE(f.state.tx(), 0);
    QVERIFY(f.state.tickerRunning());
    // With a tick of 20 ms, two counted seconds take about 40 ms.
    QTRY_VERIFY(f.state.runSeconds() >= 2);
    f.bridge.emitEvent("Terminal|");
    QCOMPARE(f.state.status(), KelvraStatus::Idle);
    QCOMPARE(f.state.runSeconds(), 0);
    QVERIFY(!f.state.tickerRunning());
  }

  // "Alived:35" reports a run that is already 35 s old, so the state connects and counts on from
  // 35. Zero or less means that nothing runs. An item without a number is skipped and the next one
  // still counts.
  void alivedCarriesRunSeconds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<KelvraStatus>("status");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("35 s") << "Alived:35|" << KelvraStatus::Connected << qint64(35);
    QTest::newRow("zero") << "Alived:0|" << KelvraStatus::Idle << qint64(0);
    QTest::newRow("negative") << "Alived:-3|" << KelvraStatus::Idle << qint64(0);
    QTest::newRow("no number, rest still read") << "Alived|Alived:9|" << KelvraStatus::Connected << qint64(9);
  }
  void alivedCarriesRunSeconds() {
    QFETCH(QString, text);
    QFETCH(KelvraStatus, status);
    QFETCH(qint64, seconds);
    Fixture f;
    f.bridge.emitEvent(text);
    QCOMPARE(f.state.status(), status);
    // The event loop does not run between the event and this check, so no tick can have raised the
    // number.
    QCOMPARE(f.state.runSeconds(), seconds);
    QCOMPARE(f.state.tickerRunning(), status == KelvraStatus::Connected);
  }

  void flowAndPingInOneText() {
    Fixture f;
    // The first report of a run is its starting point. Here it is 0 and 0, so the next one shows
    // as it stands, 10 and 20.
    f.bridge.emitEvent("Started|Flow id:1,rx:0,tx:0|");
    QSignalSpy counters(&f.state, &ConnectionState::countersChanged);
    // The delay -1 is passed on unchanged, and the spaces around " s_4 " are trimmed.
    f.bridge.emitEvent("Flow id:1,rx:10,tx:20|Ping tag:p_3,delay:-1|Ping tag: s_4 ,delay:80|");
    QCOMPARE(f.state.rx(), 10);
    QCOMPARE(f.state.tx(), 20);
    QCOMPARE(counters.size(), 1);
    QCOMPARE(f.pings, (QList<std::pair<QString, qint64>>{{"p_3", -1}, {"s_4", 80}}));
  }

  // The service counts from its set-up, not from each start, and reports its totals once
  // at the start of every run: each run's counters start from that report.
  void countersStartFromZeroWithEachRun_data() {
    // The second run shows the last report minus the first: 5300 - 5000 = 300 and 950 - 900 = 50.
    // In the last row the first report, 40, is lower than the 4000 of the run before and is still
    // taken as the new start: 70 - 40 = 30.
    QTest::addColumn<QString>("secondRun");
    QTest::addColumn<qint64>("rx");
    QTest::addColumn<qint64>("tx");
    QTest::newRow("report after Started")
        << "Started|Flow id:1,rx:5000,tx:900|Flow id:1,rx:5300,tx:950|" << 300LL << 50LL;
    QTest::newRow("report while connecting")
        << "Flow id:1,rx:5000,tx:900|Started|Flow id:1,rx:5100,tx:900|" << 100LL << 0LL;
    QTest::newRow("a new service counts from 0") << "Started|Flow id:1,rx:40,tx:4|Flow id:1,rx:70,tx:9|" << 30LL << 5LL;
  }
  void countersStartFromZeroWithEachRun() {
    QFETCH(QString, secondRun);
    QFETCH(qint64, rx);
    QFETCH(qint64, tx);
    Fixture f;
    f.state.setConnecting();
    f.bridge.emitEvent("Started|Flow id:1,rx:0,tx:0|Flow id:1,rx:4000,tx:800|");
    QCOMPARE(f.state.rx(), 4000);
    f.bridge.emitEvent("Terminal|");
    f.state.setConnecting();
    // A row that begins with a report is sent in two parts, cut at the first "|", to show that a
    // report alone does not end the connecting phase.
    if (secondRun.startsWith("Flow")) {
      f.bridge.emitEvent(secondRun.section('|', 0, 0) + '|');
      QCOMPARE(f.state.status(), KelvraStatus::Connecting);
      f.bridge.emitEvent(secondRun.section('|', 1));
    } else {
      f.bridge.emitEvent(secondRun);
    }
    QCOMPARE(f.state.status(), KelvraStatus::Connected);
    QCOMPARE(f.state.rx(), rx);
    QCOMPARE(f.state.tx(), tx);
  }

  void connectingFallsBackToIdle() {
    Fixture f;
    f.state.setConnecting();
    QCOMPARE(f.state.status(), KelvraStatus::Connecting);
    QTRY_COMPARE_WITH_TIMEOUT(f.state.status(), KelvraStatus::Idle, 1000);
    // A later connection still counts from 0.
    f.state.setConnecting();
    f.bridge.emitEvent("Started|");
    // 400 ms is longer than the connecting period of 300 ms, so a fallback timer left running
    // after "Started" would have set Idle by now.
    QTest::qWait(400);
    QCOMPARE(f.state.status(), KelvraStatus::Connected);
    QVERIFY(f.state.runSeconds() > 0);
  }

  // The host never sends "Terminal" here, so the fallback itself has to end the run and stop the
  // ticker.
  void disconnectingFallsBackToIdle() {
    Fixture f;
    f.bridge.emitEvent("Started|");
    f.state.setDisconnecting();
    QCOMPARE(f.state.status(), KelvraStatus::DisConnecting);
    QTRY_COMPARE_WITH_TIMEOUT(f.state.status(), KelvraStatus::Idle, 1000);
    QVERIFY(!f.state.tickerRunning());
  }

  void staleTimerNeverEndsALaterAttempt() {
    Fixture f;
    f.state.setConnecting();
    QTest::qWait(200);
    f.bridge.emitEvent("Terminal|");  // that attempt ended
    // Counted from the first attempt, the old timer would fire at 300 ms and the new one fires at
    // 500 ms. The check at 400 ms lies between them.
    f.state.setConnecting();          // a new one, 200 ms into the old timer
    QTest::qWait(200);                // the old timer's time has passed
    QCOMPARE(f.state.status(), KelvraStatus::Connecting);
    QTRY_COMPARE_WITH_TIMEOUT(f.state.status(), KelvraStatus::Idle, 1000);

    // The same across phases: a connecting timer never ends a disconnecting phase.
    f.state.setConnecting();
    QTest::qWait(200);
    f.state.setDisconnecting();
    // The connecting timer would fire at 300 ms and the disconnecting one is due at 400 ms, so the
    // check at 350 ms tells them apart.
    QTest::qWait(150);
    QCOMPARE(f.state.status(), KelvraStatus::DisConnecting);
    QTRY_COMPARE_WITH_TIMEOUT(f.state.status(), KelvraStatus::Idle, 1000);
  }

  void exhaustedQuotaStopsTheRun() {
    Fixture f;
    f.state.setSyncEnabled(true);
    f.bridge.emitEvent("Started|");
    // The quota runs out only after the run has begun, so it is the sync, and not the start, that
    // leads to the stop.
    f.remaining = 0;
    f.bridge.emitEvent("Sync id:1,flow:0,pflow:0|");
    QCOMPARE(f.syncs, (QList<std::pair<qint64, qint64>>{{0, 0}}));
    QCOMPARE(f.bridge.callsOf("stop").size(), 1);
    // The request is recorded at once, but the status moves only when its answer has arrived.
    QTRY_COMPARE(f.state.status(), KelvraStatus::DisConnecting);
    f.bridge.emitEvent("Terminal|");
    QCOMPARE(f.state.status(), KelvraStatus::Idle);
  }

  // A stop needs four things together: syncing enabled, a connection, a profile and nothing left.
  // Each row takes away just one of them.
  void syncChangesNothingWhenItMustNot_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("hasProfile");
    QTest::addColumn<qint64>("remaining");
    QTest::newRow("special line") << false << true << true << qint64(0);
    QTest::newRow("quota left") << true << true << true << qint64(1);
    QTest::newRow("not connected") << true << false << true << qint64(0);
    QTest::newRow("no user profile") << true << true << false << qint64(0);
  }
  void syncChangesNothingWhenItMustNot() {
    QFETCH(bool, enabled);
    QFETCH(bool, connected);
    QFETCH(bool, hasProfile);
    QFETCH(qint64, remaining);
    Fixture f;
    f.state.setSyncEnabled(enabled);
    if (connected) f.bridge.emitEvent("Started|");
    f.remaining = hasProfile ? std::optional<qint64>(remaining) : std::nullopt;
    f.bridge.emitEvent("Sync id:1,flow:0,pflow:0|");
    // Gives the answer to a wrongly sent stop time to change the status, which the last check
    // would then catch.
    QTest::qWait(20);
    QVERIFY(f.bridge.callsOf("stop").isEmpty());
    QCOMPARE(f.state.status(), connected ? KelvraStatus::Connected : KelvraStatus::Idle);
  }

  void eventsAreHandledWhileTheStopIsAwaited() {
    Fixture f;
    f.state.setSyncEnabled(true);
    // Keeps the stop unanswered, so the time between request and answer can be looked at.
    f.bridge.holdAnswers("stop", true);
    f.bridge.emitEvent("Started|Flow id:1,rx:0,tx:0|");
    f.remaining = 0;
    f.bridge.emitEvent("Sync id:1,flow:0,pflow:0|Flow id:1,rx:7,tx:8|");
    QCOMPARE(f.state.rx(), 7);  // the rest of the text was read while the stop waits
    f.bridge.emitEvent("Ping tag:s_1,delay:5|");
    QCOMPARE(f.pings.size(), 1);
    QCOMPARE(f.state.status(), KelvraStatus::Connected);
    f.bridge.releaseHeld();
    QTRY_COMPARE(f.state.status(), KelvraStatus::DisConnecting);

    // A "Terminal" that arrives before the stop's answer has already ended the run.
    Fixture g;
    g.state.setSyncEnabled(true);
    g.bridge.holdAnswers("stop", true);
    g.bridge.emitEvent("Started|");
    g.remaining = 0;
    g.bridge.emitEvent("Sync id:1,flow:0,pflow:0|");
    g.bridge.emitEvent("Terminal|");
    // The late answer must not move an ended run from Idle to DisConnecting, where it would wait
    // for a "Terminal" that has already come.
    g.bridge.releaseHeld();
    QTest::qWait(20);
    QCOMPARE(g.state.status(), KelvraStatus::Idle);
  }

  void failedStopChangesNothing() {
    Fixture f;
    f.state.setSyncEnabled(true);
    // A stop that failed leaves the host's run going, so the status has to stay Connected.
    f.bridge.answer("stop", std::unexpected(BridgeFailure{"gone"}));
    f.bridge.emitEvent("Started|");
    f.remaining = 0;
    f.bridge.emitEvent("Sync id:1,flow:0,pflow:0|");
    QTest::qWait(20);
    QCOMPARE(f.state.status(), KelvraStatus::Connected);
  }

  void pausedEventsAreAppliedInOrderOnResume() {
    RecordingBridge bridge;
    QList<QString> tags;
    // Built without the fixture, which would resume at once. The sync callback is left empty
    // because none of the texts here holds a "Sync" item.
    ConnectionState state(bridge, [&](const QString& tag, qint64) { tags.append(tag); }, {}, kPeriods);
    QSignalSpy statuses(&state, &ConnectionState::statusChanged);
    QVERIFY(state.hostEventsPaused());
    bridge.emitEvent("Started|");
    bridge.emitEvent("Ping tag:s_1,delay:1|");
    bridge.emitEvent("Terminal|Ping tag:s_2,delay:2|");
    bridge.emitEvent("Alived:12|");
    QCOMPARE(state.status(), KelvraStatus::Idle);
    QVERIFY(tags.isEmpty());
    state.resumeHostEvents();
    QCOMPARE(tags, (QList<QString>{"s_1", "s_2"}));
    // "Started", "Terminal" and "Alived:12" give three changes, so the held texts are replayed one
    // after another and not reduced to their last state.
    QCOMPARE(statuses.size(), 3);
    QCOMPARE(statuses[0][0].value<KelvraStatus>(), KelvraStatus::Connected);
    QCOMPARE(statuses[1][0].value<KelvraStatus>(), KelvraStatus::Idle);
    QCOMPARE(state.status(), KelvraStatus::Connected);
    QCOMPARE(state.runSeconds(), 12);
    state.resumeHostEvents();  // a second resume changes nothing
    // After the resume a text is applied at once and no longer queued.
    bridge.emitEvent("Terminal|");
    QCOMPARE(state.status(), KelvraStatus::Idle);
  }

  void backIsInterceptedOnlyWhileConnected() {
    Fixture f;
    int asked = 0;
    // While idle the result is false and the callback is not run, so going back proceeds as usual.
    // Once connected, the callback runs and true tells the caller that the request was taken.
    QVERIFY(!f.state.interceptBack([&] { ++asked; }));
    f.bridge.emitEvent("Started|");
    QVERIFY(f.state.interceptBack([&] { ++asked; }));
    QCOMPARE(asked, 1);
  }
};

QTEST_GUILESS_MAIN(ConnectionStateTest)
#include "connection_state_test.moc"
