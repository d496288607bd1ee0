// The bridge and the real service around a run: a second "setup" while a run is going
// ends the run for the interface first; a machine without a default route still sets
// the service up, and a start there fails with the service's reason.
#include "host/service_bridge.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/ui/support/real_service_folder.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/config/outbound.hpp"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace kelvra;
using namespace kelvra::ui;
using namespace std::chrono_literals;

namespace {

QString configDocument() {
  // arg() fills every %1, so the three resolver fields get the same address.
  return QStringLiteral(
             "{\"log\":{\"level\":\"info\",\"output\":\"console\"},\"dns\":{\"platform\":{\"secure\":\"%1\","
             "\"bare\":\"%1\"},\"local_dns\":{\"strategy\":\"direct\",\"direct_dns\":\"%1\"}}}")
      .arg(QStringLiteral("127.0.0.1:9"));
}

// A line whose server nobody serves: a run starts without reaching it.
QString lineDocument() {
  return outboundJson(
      sharedNodeOutbound(3, QStringLiteral("ss://aes-256-gcm:pass@127.0.0.1:%1").arg(kelvra::test::free_tcp_port()),
                         QStringLiteral("Local"), QStringLiteral("xx")));
}

using BoolAnswer = std::optional<std::expected<bool, BridgeFailure>>;

// Runs the event loop until the bridge answers, for at most 30 s. The result has three layers:
// empty when no answer came in time, an error when the call failed, otherwise the service's yes or
// no. Callers therefore check all three before they count on a set-up.
BoolAnswer setup(host::ServiceBridge& bridge, const QString& env) {
  BoolAnswer answer;
  bridgeSetup(bridge, env, configDocument(), [&](auto value) { answer = value; });
  if (!QTest::qWaitFor([&] { return answer.has_value(); }, 30000)) return std::nullopt;
  return answer;
}

}  // namespace

class ServiceRunsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    if (const auto why = ui::test::realServiceUnavailable()) QSKIP(qPrintable(*why));
    QVERIFY(folder_.ready());
    // Opening for writing creates an empty rules file, which the QFile closes when it goes out of
    // scope.
    QFile rules(folder_.filePath(QStringLiteral("root/acl/default.conf")));
    QVERIFY(rules.open(QIODevice::WriteOnly));
  }

  void setupDuringARunEndsItForTheInterface() {
    host::ServiceBridge bridge;
    ConnectionState state(bridge, {}, {});
    state.resumeHostEvents();
    QSignalSpy events(&bridge, &HostBridge::eventText);
    const BoolAnswer first = setup(bridge, folder_.environmentDocument());
    QVERIFY(first && first->has_value() && **first);
    // Kept to prove later that the second set-up brought a different process.
    const qint64 firstService = bridge.servicePid();

    // The test calls bridgeStartSystem directly, so it puts the state into Connecting by hand.
    state.setConnecting();
    BoolAnswer started;
    bridgeStartSystem(bridge, lineDocument(), [&](auto answer) { started = answer; });
    QVERIFY(QTest::qWaitFor([&] { return started.has_value(); }, 30000));
    QVERIFY(started->has_value() && **started);
    // The start's answer and the change of status are waited for separately: a yes from the bridge
    // alone does not prove that the interface shows the run.
    QVERIFY(QTest::qWaitFor([&] { return state.status() == KelvraStatus::Connected; }, 10000));
    QVERIFY(state.tickerRunning());

    // Logged in again while connected: the new service replaces the running one.
    events.clear();
    BoolAnswer second;
    bridgeSetup(bridge, folder_.environmentDocument(), configDocument(), [&](auto answer) { second = answer; });
    QVERIFY(QTest::qWaitFor([&] { return second.has_value(); }, 30000));
    QVERIFY(second->has_value() && **second);
    QVERIFY(bridge.servicePid() != firstService);
    // The spy was emptied after the connect, so this event belongs to the second set-up.
    QVERIFY(events.contains(QVariantList{QStringLiteral("Terminal|")}));
    // Checked without a further wait: the old run must already be over for the interface once the
    // second answer is in.
    QCOMPARE(state.status(), KelvraStatus::Idle);
    QVERIFY(!state.tickerRunning());
    bridge.shutdown();
  }

  // The service in a network namespace of its own with loopback alone: no default route,
  // no usable interface.
  void noDefaultRouteSetsUpAndTheStartSaysWhy() {
    if (!kelvra::test::have_program("unshare")) QSKIP("unshare is needed");
    const QString launcher = folder_.filePath(QStringLiteral("no-network"));
    QFile script(launcher);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // "$@" passes the command and its arguments on unchanged, and exec replaces the shell, so no
    // extra process stands between the bridge and the service.
    script.write("#!/bin/sh\nexec unshare --net \"$@\"\n");
    // Closing writes out the buffered text before the script is run.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("KELVRA_SERVICE_LAUNCHER", QFile::encodeName(launcher));
    host::ServiceBridge bridge;
    ConnectionState state(bridge, {}, {});
    state.resumeHostEvents();
    QSignalSpy events(&bridge, &HostBridge::eventText);
    const BoolAnswer ready = setup(bridge, folder_.environmentDocument());
    // Removed before the checks, because a failing QVERIFY leaves the function at once and the
    // variable would stay set for whatever starts a service next. The service already runs in its
    // own namespace, so the start below does not need it.
    qunsetenv("KELVRA_SERVICE_LAUNCHER");
    QVERIFY(ready && ready->has_value());
    QVERIFY2(**ready, "the set-up failed without a default route");

    state.setConnecting();
    BoolAnswer started;
    bridgeStartSystem(bridge, lineDocument(), [&](auto answer) { started = answer; });
    QVERIFY(QTest::qWaitFor([&] { return started.has_value(); }, 30000));
    // The refusal must come as an error with a message, not as a plain false, so that the reason
    // can be read.
    QVERIFY(!started->has_value());
    QVERIFY2(started->error().message.contains(QStringLiteral("no usable network interface")),
             qPrintable(started->error().message));
    // The interface has to leave Connecting as well; the failed answer alone does not show that.
    QVERIFY(QTest::qWaitFor([&] { return state.status() == KelvraStatus::Idle; }, 5000));
    QVERIFY(events.contains(QVariantList{QStringLiteral("Terminal|")}));
    bridge.shutdown();
  }

 private:
  // Shared by the tests and filled once in initTestCase; each test makes its own bridge and shuts
  // it down at the end.
  ui::test::RealServiceFolder folder_;
};

// Builds a QCoreApplication, so the test has an event loop but needs no display.
QTEST_GUILESS_MAIN(ServiceRunsTest)
#include "service_runs_test.moc"
