// The service ends with the program that started it, whatever the route: here the
// service is a copy of kelvra_service holding CAP_NET_ADMIN as a file capability, and the
// program (this test binary in its "--hold-service" role: the real bridge with the
// program's signal handling, run as nobody) starts it with "setup". Such a start makes
// the kernel drop the parent-death signal, so only the service's own watch on the
// program ends it. The program is killed with SIGKILL, or asked to end with SIGTERM,
// SIGHUP or SIGINT; the service must be gone within a few seconds either way.
#include "host/service_bridge.hpp"
#include "host/shutdown_signals.hpp"
#include "tests/e2e/capability_service.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/ui/support/real_service_folder.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace kelvra;
using namespace kelvra::e2e;
using namespace std::chrono_literals;

namespace {

constexpr const char* kHoldRole = "--hold-service";

// Every resolver on loopback: the service sends nothing elsewhere.
QString configDocument() {
  return QStringLiteral(
             "{\"log\":{\"level\":\"info\",\"output\":\"console\"},\"dns\":{\"platform\":{\"secure\":\"%1\","
             "\"bare\":\"%1\"},\"local_dns\":{\"strategy\":\"direct\",\"direct_dns\":\"%1\"}}}")
      .arg(QStringLiteral("127.0.0.1:9"));
}

// The holder: the program's bridge and signal handling, nothing else. Reads the two
// documents on standard input, sets the service up and prints "service <pid>" (or
// "setup failed"); a shutdown signal quits, and quitting stops the service.
int holdService(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QFile input;
  if (!input.open(stdin, QIODevice::ReadOnly)) return 2;
  const QByteArray documents = input.readAll();
  const qsizetype line_end = documents.indexOf('\n');
  if (line_end < 0) return 2;
  host::ShutdownSignals shutdown_signals;
  QObject::connect(&shutdown_signals, &host::ShutdownSignals::received, &application, &QCoreApplication::quit);
  host::ServiceBridge bridge;
  ui::bridgeSetup(bridge, QString::fromUtf8(documents.left(line_end)), QString::fromUtf8(documents.mid(line_end + 1)),
                  [&bridge](std::expected<bool, ui::BridgeFailure> answer) {
                    if (answer && *answer) std::printf("service %lld\n", static_cast<long long>(bridge.servicePid()));
                    else std::printf("setup failed\n");
                    std::fflush(stdout);
                  });
  const int status = QCoreApplication::exec();
  bridge.shutdown();
  return status;
}

}  // namespace

class ServiceLifetimeTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    if (const auto why = capabilityRouteMissing()) QSKIP(qPrintable(*why));
    // An orphaned service comes to this process, which can then tell when it ends.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
  }

  void endsWithTheProgram_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGKILL") << int{SIGKILL};
    QTest::newRow("SIGTERM") << int{SIGTERM};
    QTest::newRow("SIGHUP") << int{SIGHUP};
    QTest::newRow("SIGINT") << int{SIGINT};
  }

  void endsWithTheProgram() {
    QFETCH(int, signalNumber);
    ui::test::RealServiceFolder folder;
    QVERIFY(folder.ready());
    QFile rules(folder.filePath(QStringLiteral("root/acl/default.conf")));
    QVERIFY(rules.open(QIODevice::WriteOnly));
    rules.close();
    // Handed over first: a change of owner would take the copy's capability away.
    QVERIFY(giveToNobody(folder.filePath(QStringLiteral("."))));
    const QString copy = capabilityCopy(folder.filePath(QStringLiteral(".")));
    if (copy.isEmpty()) QSKIP("the file system here holds no file capabilities");
    qputenv("KELVRA_SERVICE_PATH", QFile::encodeName(copy));

    QProcess holder;
    holder.setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList command = asNobody({QCoreApplication::applicationFilePath(), QString::fromLatin1(kHoldRole)});
    holder.setProgram(command.first());
    holder.setArguments(command.mid(1));
    holder.start();
    QVERIFY(holder.waitForStarted());
    holder.write((folder.environmentDocument() + QLatin1Char('\n') + configDocument()).toUtf8());
    holder.closeWriteChannel();
    QVERIFY2(QTest::qWaitFor([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 30000),
             "the program did not answer");
    const QByteArray line = holder.readLine().trimmed();
    QVERIFY2(line.startsWith("service "), line + holder.readAllStandardError());
    const qint64 service = line.mid(8).toLongLong();
    QVERIFY(service > 0 && !processEnded(service));
    // The route as described: an ordinary user, the capability only through the file.
    QCOMPARE(realUser(holder.processId()), std::optional<uid_t>(kNobody));
    QCOMPARE(realUser(service), std::optional<uid_t>(kNobody));
    QCOMPARE(effectiveCapabilities(service), std::optional<quint64>(quint64{1} << CAP_NET_ADMIN));

    ::kill(static_cast<pid_t>(holder.processId()), signalNumber);
    QVERIFY(holder.waitForFinished(30000));
    if (signalNumber != SIGKILL) {
      // Asked to end, the program quits the ordinary way and stops its service itself.
      QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
      QCOMPARE(holder.exitCode(), 0);
    }
    const bool ended = QTest::qWaitFor([&] { return processEnded(service); }, 10000);
    if (!ended) {
      ::kill(static_cast<pid_t>(service), SIGKILL);
      (void)QTest::qWaitFor([&] { return processEnded(service); }, 5000);
    }
    QVERIFY2(ended, "the service outlived the program");
  }
};

int main(int argc, char* argv[]) {
  if (argc == 2 && std::strcmp(argv[1], kHoldRole) == 0) return holdService(argc, argv);
  QCoreApplication application(argc, argv);
  ServiceLifetimeTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "service_lifetime_test.moc"
