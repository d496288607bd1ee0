// The connection state as the program builds it (no periods given): a start that never
// hears back falls back to Idle after 6 seconds, a stop after 3, and the run time counts
// once a second. The three run side by side, so the test takes about six seconds. A
// period is checked from below closely (Qt's coarse timers may fire up to 5% early) and
// from above only loosely, so that a loaded machine does not fail it.
#include "tests/ui/support/recording_bridge.hpp"
#include "ui/foundation/bridge/connection_state.hpp"

#include <QElapsedTimer>
#include <QTest>

#include <optional>

using namespace kelvra::ui;
using kelvra::ui::test::RecordingBridge;

namespace {

struct ProgramState {
  RecordingBridge bridge;
  ConnectionState state{bridge, [](const QString&, qint64) {}, [](qint64, qint64) { return std::optional<qint64>(); }};
  std::optional<qint64> idleAfter;  // ms from the start of the phase to the fallback

  explicit ProgramState(const QElapsedTimer& clock) {
    state.resumeHostEvents();
    QObject::connect(&state, &ConnectionState::statusChanged, [this, &clock](KelvraStatus status) {
      if (status == KelvraStatus::Idle && !idleAfter) idleAfter = clock.elapsed();
    });
  }
};

}  // namespace

class ConnectionPeriodsTest : public QObject {
  Q_OBJECT
 private slots:
  void productionPeriods() {
    QElapsedTimer clock;
    ProgramState connecting(clock), disconnecting(clock), running(clock);
    clock.start();
    connecting.state.setConnecting();
    disconnecting.state.setDisconnecting();
    running.bridge.emitEvent("Started|");
    QCOMPARE(connecting.state.status(), KelvraStatus::Connecting);
    QCOMPARE(disconnecting.state.status(), KelvraStatus::DisConnecting);

    std::optional<qint64> threeSeconds;  // when the run time reached 3
    QObject::connect(&running.state, &ConnectionState::countersChanged, [&] {
      if (running.state.runSeconds() >= 3 && !threeSeconds) threeSeconds = clock.elapsed();
    });
    QTRY_VERIFY_WITH_TIMEOUT(connecting.idleAfter && disconnecting.idleAfter && threeSeconds, 60000);

    const auto within = [](qint64 value, qint64 period, qint64 slack) {
      return value >= period * 95 / 100 && value < period + slack;
    };
    QVERIFY2(within(*connecting.idleAfter, 6000, 3000), qPrintable(QString::number(*connecting.idleAfter)));
    QVERIFY2(within(*disconnecting.idleAfter, 3000, 2000), qPrintable(QString::number(*disconnecting.idleAfter)));
    QVERIFY2(within(*threeSeconds, 3000, 2000), qPrintable(QString::number(*threeSeconds)));
    QCOMPARE(running.state.status(), KelvraStatus::Connected);
  }
};

QTEST_GUILESS_MAIN(ConnectionPeriodsTest)
#include "connection_periods_test.moc"
