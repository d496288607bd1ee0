// The real bridge against the real kelvra_service and a local ss-server (loopback
// only): setup with the documents on standard input, a proxy run, the counters, a
// latency test, stop, a replacing setup, and no service left after quitting.
#include "host/service_bridge.hpp"
#include "host/device_identity.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/ui/support/local_peers.hpp"
#include "tests/ui/support/real_service_folder.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/config/outbound.hpp"
#include "ui/foundation/config/surface_env.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

using namespace kelvra;
using namespace kelvra::ui;
using namespace std::chrono_literals;

using kelvra::ui::test::LocalPage;
using kelvra::ui::test::portOpen;
using kelvra::ui::test::RealServiceFolder;
using kelvra::ui::test::realServiceUnavailable;
using kelvra::ui::test::testEnvironmentDocument;

namespace {

// Runs the bridge against real child processes and checks each result from outside: process ids
// and parents in /proc, files in the run folder, open ports and a page fetched through the proxy.
// The tests start a service through setup(), make calls whose callbacks fill local optionals, and
// spin the event loop until these are set. One folder_ serves all tests, and environment variables
// steer which program is started, so a test that changes one puts it back before it can fail.
// Tests that start a service also check that no child process remains.
bool processAlive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

QByteArray readWhole(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Service processes whose parent is this test program.
QList<qint64> serviceChildren() {
  // Walks the numeric entries of /proc; other names fail the conversion and are skipped. A process
  // may end between the listing and the read, which gives an empty stat and is skipped too.
  QList<qint64> found;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    const QByteArray stat = readWhole(QString("/proc/%1/stat").arg(pid));
    // The program name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the last one marks its end.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || !stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1).startsWith("kelvra_service"))
      continue;
    // Skipping the parenthesis and the space leaves the state first and the parent id second: "42
    // (kelvra_service) S 7 1" gives "S", then "7".
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() > 1 && fields[1].toLongLong() == ::getpid()) found.append(pid);
  }
  return found;
}

// Keeps three outcomes apart: no value means the callback has not run, an error means the call
// failed, and a bool is the answer itself. isTrue() holds only for an answered, successful true.
struct Answer {
  std::optional<std::expected<bool, BridgeFailure>> value;
  bool ready() const { return value.has_value(); }
  bool isTrue() const { return value && value->has_value() && **value; }
};

}  // namespace

class ServiceBridgeTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(folder_.ready());
    // Opening for writing is enough to create the rule file, which stays empty.
    QFile rules(folder_.filePath("root/acl/default.conf"));
    QVERIFY(rules.open(QIODevice::WriteOnly));
  }

  void drivesTheRealService() {
    if (const auto why = realServiceUnavailable()) QSKIP(qPrintable(*why));

    LocalPage page;
    // The probe address is set before setup() starts the service, and points at the page on
    // loopback.
    qputenv("KELVRA_PROBE_HOST", "127.0.0.1");
    qputenv("KELVRA_PROBE_PORT", QByteArray::number(page.port()));
    const std::uint16_t ss_port = kelvra::test::free_tcp_port();
    kelvra::test::ChildProcess ss(
        {"ss-server", "-s", "127.0.0.1", "-p", std::to_string(ss_port), "-k", "bridge-pass", "-m", "aes-256-gcm"});
    // The proxy server must accept connections before a run is started through it; passing the
    // process lets the wait refer to it as well.
    QVERIFY(kelvra::test::wait_for_tcp_port(ss_port, 5s, &ss));

    host::ServiceBridge bridge;
    QList<std::pair<QString, qint64>> pings;
    // Delays reach the test through this callback, not through the answer of bridgePing. The list
    // is declared before the state whose callback refers to it.
    ConnectionState state(bridge, [&](const QString& tag, qint64 delay) { pings.append({tag, delay}); }, {});
    state.resumeHostEvents();
    QSignalSpy events(&bridge, &HostBridge::eventText);

    const QString env = environmentDocument();
    const QString config = configDocument();
    QVERIFY(setup(bridge, env, config));
    const qint64 first = bridge.servicePid();
    QVERIFY(serviceChildren().contains(first));
    const QByteArray command_line = readWhole(QString("/proc/%1/cmdline").arg(first));
    QVERIFY(command_line.contains("--stdin"));
    // The documents hold the token and settings, and a command line can be read through /proc. The
    // first 16 characters of one document and a key name from each are looked for.
    QVERIFY(!command_line.contains(env.left(16).toUtf8()));
    QVERIFY(!command_line.contains("rpath") && !command_line.contains("local_dns"));
    QVERIFY(QFile::exists(folder_.filePath("run/kelvra/kelvra_service_pipe")));
    // In Qt's permission bits 0x0077 covers group and others, so the folder must give neither of
    // them any access.
    QCOMPARE(QFileInfo(folder_.filePath("run/kelvra")).permissions() & 0x0077, QFileDevice::Permissions());

    // The first argument, 3, is the id that comes back below in the latency result as the tag
    // "s_3".
    const Outbound line =
        sharedNodeOutbound(3, QString("ss://aes-256-gcm:bridge-pass@127.0.0.1:%1").arg(ss_port), "Local", "xx");
    Answer started;
    state.setConnecting();  // as the connect action does: the run's first report is its zero
    bridgeStartSystem(bridge, outboundJson(line), [&](auto answer) { started.value = answer; });
    QTRY_VERIFY(started.ready());
    QVERIFY(started.isTrue());
    QTRY_COMPARE_WITH_TIMEOUT(state.status(), KelvraStatus::Connected, 10000);
    QVERIFY(events.contains(QVariantList{"Started|"}));

    QProcess curl;
    // The page is requested through the local SOCKS port 1086. curl gives up after 10 seconds,
    // sooner than the 15 second wait below, so a stuck transfer ends as a wrong output and not as
    // a running process.
    curl.start("curl", {"-s", "-m", "10", "--socks5-hostname", "127.0.0.1:1086",
                        QString("http://127.0.0.1:%1/").arg(page.port())});
    QTRY_COMPARE_WITH_TIMEOUT(curl.state(), QProcess::NotRunning, 15000);
    QCOMPARE(curl.readAllStandardOutput(), QByteArray("kelvra-page"));

    // The flow tick reports the engine's counters every 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(state.rx() > 0 && state.tx() > 0, 15000);

    // The answer of the call is ignored, because the measured delay arrives later as an event and
    // lands in pings.
    bridgePing(bridge, {outboundJson(line)}, [](auto) {});
    QTRY_VERIFY_WITH_TIMEOUT(!pings.isEmpty(), 10000);
    QCOMPARE(pings.first().first, QString("s_3"));
    QVERIFY2(pings.first().second > 0, qPrintable(QString::number(pings.first().second)));

    Answer policy;
    bridgeSetProxyPolicy(bridge, 2, [&](auto answer) { policy.value = answer; });
    QTRY_VERIFY(policy.ready());
    QVERIFY(policy.isTrue());

    bool stopped = false;
    // The answer only says that the call went through; the end of the run shows separately in the
    // Idle status, the "Terminal|" event and the closed port, so each is awaited or checked on its
    // own.
    bridgeStop(bridge, [&](auto answer) { stopped = answer.has_value(); });
    QTRY_VERIFY(stopped);
    QTRY_COMPARE_WITH_TIMEOUT(state.status(), KelvraStatus::Idle, 10000);
    QVERIFY(events.contains(QVariantList{"Terminal|"}));
    QTRY_VERIFY(!portOpen(1086));

    // A second setup replaces the service; the new one serves a new run.
    QVERIFY(setup(bridge, env, config));
    const qint64 second = bridge.servicePid();
    QVERIFY(second != first);
    // Signal 0 also succeeds for a process that has ended but was not reaped, so this demands that
    // the old service was waited for as well as stopped.
    QVERIFY(!processAlive(first));
    Answer again;
    bridgeStartSystem(bridge, outboundJson(line), [&](auto answer) { again.value = answer; });
    QTRY_COMPARE_WITH_TIMEOUT(state.status(), KelvraStatus::Connected, 10000);

    // Quitting stops the service (and with it the run and its ports).
    bridge.shutdown();
    // Checked without a wait: the process has to be gone by the time shutdown() returns.
    QVERIFY(!processAlive(second));
    QVERIFY(serviceChildren().isEmpty());
    QTRY_VERIFY(!portOpen(1086));
  }

  void tunWithoutTheCapabilityFailsClearly() {
    if (::geteuid() != 0) QSKIP("needs root to drop a capability from");
    if (!kelvra::test::have_program("setpriv")) QSKIP("setpriv is needed");
    // A launcher that starts the service without CAP_NET_ADMIN.
    const QString launcher = folder_.filePath("no-net-admin");
    QFile script(launcher);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Removing the capability from the bounding set keeps root from regaining it when the service
    // is executed. exec keeps the process id, so the service stays a direct child and
    // serviceChildren() can find it.
    script.write("#!/bin/sh\nexec setpriv --inh-caps=-net_admin --bounding-set=-net_admin \"$@\"\n");
    // Closing writes out the buffered script, and Linux refuses to execute a file that is still
    // open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("KELVRA_SERVICE_LAUNCHER", QFile::encodeName(launcher));
    host::ServiceBridge bridge;
    const bool ready = setup(bridge, environmentDocument(), configDocument());
    // Unset before the result is checked, since a failing QVERIFY returns at once and would leave
    // the launcher set for later tests.
    qunsetenv("KELVRA_SERVICE_LAUNCHER");
    QVERIFY(ready);
    std::optional<std::expected<bool, BridgeFailure>> started;
    bridgeStartTun(bridge, outboundJson(sharedNodeOutbound(1, "ss://aes-256-gcm:p@127.0.0.1:9", "", "")),
                   [&](auto answer) { started = answer; });
    QTRY_VERIFY(started.has_value());
    // The refusal must be an error that carries a message, not a plain false, so that the missing
    // capability can be named.
    QVERIFY(!started->has_value());
    QVERIFY(started->error().message.contains("CAP_NET_ADMIN"));
    bridge.shutdown();
    QVERIFY(serviceChildren().isEmpty());
  }

  void setupThatTheServiceRefusesAnswersFalse() {
    host::ServiceBridge bridge;
    // A configuration the service cannot read: it ends before it serves its socket.
    QVERIFY(!setup(bridge, environmentDocument(), "{not json"));
    // A refused setup leaves no process id behind, just as if no service had ever been started.
    QCOMPARE(bridge.servicePid(), 0);
    QVERIFY(serviceChildren().isEmpty());
  }

  void setupWithoutTheServiceProgramAnswersFalse() {
    qputenv("KELVRA_SERVICE_PATH", QFile::encodeName(folder_.filePath("no-such-service")));
    host::ServiceBridge bridge;
    Answer answer;
    bridgeSetup(bridge, environmentDocument(), "{}", [&](auto value) { answer.value = value; });
    // The result is only stored here; the service path is restored first, so that a timeout cannot
    // break the tests that follow.
    const bool answered = QTest::qWaitFor([&] { return answer.ready(); }, 5000);
    qputenv("KELVRA_SERVICE_PATH", KELVRA_SERVICE_PROGRAM);
    QVERIFY(answered);
    QVERIFY(!answer.isTrue());
    QCOMPARE(bridge.servicePid(), 0);
  }

  void callsWithoutAServiceDoNotPretend() {
    host::ServiceBridge bridge;
    Answer started;
    bridgeStartSystem(bridge, "{}", [&](auto answer) { started.value = answer; });
    std::optional<std::expected<void, BridgeFailure>> stopped;
    bridgeStop(bridge, [&](auto answer) { stopped = answer; });
    std::optional<BridgeAnswer> unknown;
    bridge.call("nothing", {}, [&](BridgeAnswer answer) { unknown = answer; });
    std::optional<BridgeAnswer> bad_setup;
    // A list with one entry lacks the second document that setup needs.
    bridge.call("setup", QVariant(QStringList{"env"}), [&](BridgeAnswer answer) { bad_setup = answer; });
    QVERIFY(!started.ready() && !stopped && !unknown);  // never answered inside call()
    QTRY_VERIFY(started.ready() && stopped && unknown && bad_setup);
    // Starting without a service is a successful call that answers false, while stop, an unknown
    // method and a malformed setup come back as errors.
    QVERIFY(started.value->has_value() && !**started.value);
    QVERIFY(!stopped->has_value());
    QVERIFY(!unknown->has_value());
    QVERIFY(!bad_setup->has_value());
  }

  void deviceIdIsAKeyedHashOfTheMachineId() {
    QFile machine(folder_.filePath("machine-id"));
    QVERIFY(machine.open(QIODevice::WriteOnly));
    // The file ends in a newline but the expected hash below is taken without it, so the id must
    // not depend on the line ending.
    machine.write("0123456789abcdef0123456789abcdef\n");
    machine.close();
    const auto id = host::deviceId(machine.fileName(), "app key");
    QVERIFY(id);
    QCOMPARE(*id, QString::fromLatin1(QMessageAuthenticationCode::hash("0123456789abcdef0123456789abcdef", "app key",
                                                                       QCryptographicHash::Sha256)
                                          .toHex()));
    QVERIFY(*host::deviceId(machine.fileName(), "other key") != *id);
    // A machine file that cannot be read gives no id at all.
    QVERIFY(!host::deviceId(folder_.filePath("missing")));

    host::ServiceBridge bridge;
    // The outer optional tells whether the callback ran, the inner one whether the host had a
    // value.
    std::optional<std::optional<QString>> did, extra;
    std::optional<std::expected<QString, BridgeFailure>> echeck;
    bridgeDeviceId(bridge, [&](auto value) { did = value; });
    bridgeExtra(bridge, [&](auto value) { extra = value; });
    bridgeEcheck(bridge, [&](auto value) { echeck = value; });
    QTRY_VERIFY(did && extra && echeck);
    // A SHA-256 value of 32 bytes is 64 hexadecimal characters. The check depends on the machine
    // having its id file.
    if (QFile::exists("/etc/machine-id")) QCOMPARE(did->value_or("").size(), 64);
    QCOMPARE(extra->value_or("").size(), 64);
    QCOMPARE(echeck->value_or(""), QString("0"));
  }

 private:
  QString environmentDocument() const { return folder_.environmentDocument(); }

  // Every resolver is on loopback: the test sends nothing elsewhere.
  static QString configDocument() {
    // One free port stands for every resolver: a single arg() call replaces all the "%1" marks in
    // the text.
    const QString dns = QString("127.0.0.1:%1").arg(kelvra::test::free_tcp_port());
    return QString(
               "{\"log\":{\"level\":\"info\",\"output\":\"console\"},\"dns\":{\"platform\":{\"secure\":\"%1\",\"bare\":"
               "\"%1\"},"
               "\"local_dns\":{\"strategy\":\"proxy\",\"direct_dns\":\"%1\",\"proxy_dns\":\"%1\"}}}")
        .arg(dns);
  }

  // Runs the event loop for up to 20 seconds until the answer is in. A timeout, an error and a
  // false answer all give false, so a caller who needs the reason has to use bridgeSetup directly.
  static bool setup(host::ServiceBridge& bridge, const QString& env, const QString& config) {
    Answer answer;
    bridgeSetup(bridge, env, config, [&](auto value) { answer.value = value; });
    if (!QTest::qWaitFor([&] { return answer.ready(); }, 20000)) return false;
    return answer.isTrue();
  }

  // Declared once for the whole class, so files written by one test are still there for the next.
  RealServiceFolder folder_;
};

QTEST_GUILESS_MAIN(ServiceBridgeTest)
#include "service_bridge_test.moc"
