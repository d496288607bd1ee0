// End to end: a rule added in the editor reaches the real kelvra_service, started through
// the real bridge; the next engine run refuses the ruled name and passes the others.
#include "host/service_bridge.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/ui/support/local_peers.hpp"
#include "tests/ui/support/real_service_folder.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/connection/settings/rule_editor.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/config/outbound.hpp"
#include "ui/foundation/config/surface_env.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kelvra;
using namespace kelvra::ui;
using namespace std::chrono_literals;

using kelvra::ui::test::LocalPage;
using kelvra::ui::test::portOpen;
using kelvra::ui::test::RealServiceFolder;
using kelvra::ui::test::realServiceUnavailable;
using kelvra::ui::test::testEnvironmentDocument;

namespace {

// The exit code stays -1 until a run fills it in, which is neither success nor curl's 97.
struct CurlResult {
  int exitCode = -1;
  QByteArray body;
};

// With --socks5-hostname curl hands the name to the proxy unresolved, so the engine can match it
// against domain rules. Resolving it locally would fail for blocked.test before the engine saw
// anything.
CurlResult curlThroughEngine(const QString& url) {
  QProcess curl;
  curl.start("curl", {"-s", "-m", "8", "--socks5-hostname", "127.0.0.1:1086", url});
  // Waiting this way keeps the event loop turning, so Qt objects in this thread can go on working
  // while curl runs. The 15 seconds only matter if curl overruns its own limit of 8.
  if (!QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 15000)) curl.kill();
  curl.waitForFinished(1000);
  return {curl.exitCode(), curl.readAllStandardOutput()};
}

void writeWhole(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

}  // namespace

class RuleEngineTest : public QObject {
  Q_OBJECT
 private slots:
  // When this check fails, Qt Test runs none of the test functions.
  void initTestCase() { QVERIFY(folder_.ready()); }

  void ruleAddedInTheEditorRefusesItsName() {
    // A machine that lacks what the real service needs skips the test instead of failing it.
    if (const auto why = realServiceUnavailable()) QSKIP(qPrintable(*why));

    // The rule folder as the interface installs it: the manual file holds "[Rule]".
    const QString manual = folder_.filePath("root/acl/acl_manual.conf");
    // There is no newline after the header, so adding the rule has to put one in between.
    writeWhole(manual, "[Rule]");
    writeWhole(folder_.filePath("root/acl/acl_main.conf"), "[Rule]\n");

    // The user adds the rule in the editor.
    ui::test::TestApp app;
    auto* editor = new RuleEditor(manual, app.window.get());
    editor->show();
    QTRY_VERIFY(editor->loaded());
    QTest::mouseClick(editor->findChild<QPushButton*>("addRule"), Qt::LeftButton);
    QWidget* dialog = app.window->dialogs().topContent();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit*>("ruleDialogField"), "blocked.test");
    dialog->findChild<QRadioButton*>("rulePolicyREJECT")->click();
    QTest::mouseClick(dialog->findChild<QPushButton*>("ruleDialogOk"), Qt::LeftButton);
    // The rule must be in place before the service starts below, since that run is the one
    // expected to apply it.
    QTRY_COMPARE(editor->rules(), QStringList{"DOMAIN-SUFFIX,blocked.test,REJECT"});

    LocalPage page;
    // A child process inherits the environment as it is at its start, so both values are set
    // before the bridge is used.
    qputenv("KELVRA_PROBE_HOST", "127.0.0.1");
    qputenv("KELVRA_PROBE_PORT", QByteArray::number(page.port()));
    const std::uint16_t ss_port = kelvra::test::free_tcp_port();
    kelvra::test::ChildProcess ss(
        {"ss-server", "-s", "127.0.0.1", "-p", std::to_string(ss_port), "-k", "rule-pass", "-m", "aes-256-gcm"});
    QVERIFY(kelvra::test::wait_for_tcp_port(ss_port, 5s, &ss));

    host::ServiceBridge bridge;
    // Declared after the bridge it refers to, so it is destroyed first.
    ConnectionState state(bridge, [](const QString&, qint64) {}, {});
    state.resumeHostEvents();
    std::optional<std::expected<bool, BridgeFailure>> ready;
    bridgeSetup(bridge, environmentDocument(), configDocument(), [&](auto value) { ready = value; });
    QTRY_VERIFY_WITH_TIMEOUT(ready.has_value(), 20000);
    // Three things can be told apart here: no answer yet, a failure of the bridge, and an answer
    // of false. Only an answer of true goes on.
    QVERIFY(ready->has_value() && **ready);

    const Outbound line =
        sharedNodeOutbound(5, QString("ss://aes-256-gcm:rule-pass@127.0.0.1:%1").arg(ss_port), "Local", "xx");
    bridgeStartSystem(bridge, outboundJson(line), [](auto) {});
    QTRY_COMPARE_WITH_TIMEOUT(state.status(), KelvraStatus::Connected, 10000);

    const QString path = QString(":%1/").arg(page.port());
    const CurlResult blocked = curlThroughEngine("http://blocked.test" + path);
    // curl's 97: the SOCKS listener itself refused the connection (the REJECT rule).
    QVERIFY2(blocked.exitCode == 97, qPrintable(QString::number(blocked.exitCode)));
    QVERIFY(blocked.body.isEmpty());
    // A name without a rule goes to the line (which cannot resolve it): another failure.
    const CurlResult unruled = curlThroughEngine("http://unruled.test" + path);
    QVERIFY2(unruled.exitCode != 0 && unruled.exitCode != 97, qPrintable(QString::number(unruled.exitCode)));
    // The rule is a DOMAIN-SUFFIX, so names below blocked.test are refused as well.
    const CurlResult below = curlThroughEngine("http://www.blocked.test" + path);
    QCOMPARE(below.exitCode, 97);
    // The page is fetched through the same proxy by name and by address, which shows that the
    // engine passes traffic and does not simply refuse everything.
    const CurlResult byName = curlThroughEngine("http://localhost" + path);
    QCOMPARE(byName.body, QByteArray("kelvra-page"));
    const CurlResult byAddress = curlThroughEngine("http://127.0.0.1" + path);
    QCOMPARE(byAddress.body, QByteArray("kelvra-page"));

    bridge.shutdown();
    // The listening port closes some time after shutdown(), so its end is awaited; a later run
    // needs the same fixed port.
    QTRY_VERIFY(!portOpen(1086));
  }

 private:
  QString environmentDocument() const { return folder_.environmentDocument(); }

  // The rule files by name; every resolver is on loopback, so nothing is sent elsewhere.
  static QString configDocument() {
    const QString dns = QString("127.0.0.1:%1").arg(kelvra::test::free_tcp_port());
    // One arg() call fills all four places, because QString::arg() replaces each occurrence of the
    // lowest-numbered marker.
    return QString(
               "{\"log\":{\"level\":\"info\",\"output\":\"console\"},"
               "\"acl\":{\"main_rule_name\":\"acl_main.conf\",\"manual_rule_name\":\"acl_manual.conf\"},"
               "\"dns\":{\"platform\":{\"secure\":\"%1\",\"bare\":\"%1\"},"
               "\"local_dns\":{\"strategy\":\"proxy\",\"direct_dns\":\"%1\",\"proxy_dns\":\"%1\"}}}")
        .arg(dns);
  }

  RealServiceFolder folder_;
};

QTEST_MAIN(RuleEngineTest)
#include "rule_engine_test.moc"
