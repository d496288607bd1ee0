// TUN mode the way the README offers it without root: the service is a copy of
// kelvra_service holding CAP_NET_ADMIN as a file capability, run as nobody with no other
// right, started by the real bridge in the client namespace of the TUN lab
// (tests/e2e/tun_lab.hpp). The service configures its adapter itself: address, link and
// the two half-default routes; curl in the namespace fetches a page by name through the
// adapter and the line; a stop takes the adapter and its routes away again.
#include "host/service_bridge.hpp"
#include "tests/e2e/capability_service.hpp"
#include "tests/e2e/tun_lab.hpp"
#include "tests/ui/support/real_service_folder.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"
#include "ui/foundation/config/outbound.hpp"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <future>

using namespace kelvra;
using namespace kelvra::e2e;
using namespace std::chrono_literals;
using kelvra::test::TunProgramLab;

namespace {

// Global proxy mode and the adapter's fake addresses: the origin is reached by name,
// through the line only.
QString configDocument() {
  return QStringLiteral(
             "{\"log\":{\"level\":\"info\",\"output\":\"console\"},\"acl\":{\"main_rule_name\":\"default.conf\"},"
             "\"dns\":{\"platform\":{\"secure\":\"%1\",\"bare\":\"%1\"},"
             "\"local_dns\":{\"strategy\":\"fake_dns\",\"direct_dns\":\"%1:53\",\"proxy_dns\":null}},"
             "\"ctl\":{\"report_flow\":false,\"report_log\":false,\"proxy_mode\":0}}")
      .arg(QString::fromLatin1(test::kServerAddress));
}

bool tunRoutesIn(const std::string& routes) {
  return routes.find("0.0.0.0/1 dev kelvra") != std::string::npos &&
         routes.find("128.0.0.0/1 dev kelvra") != std::string::npos;
}

// Runs blocking `work` while this thread's event loop (the bridge's) keeps serving.
template <class Work>
auto whileServing(Work work) {
  auto result = std::async(std::launch::async, std::move(work));
  (void)QTest::qWaitFor([&] { return result.wait_for(0s) == std::future_status::ready; }, 60000);
  return result.get();
}

}  // namespace

class TunCapabilityTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    if (const auto why = capabilityRouteMissing()) QSKIP(qPrintable(*why));
    const std::string missing = TunProgramLab::missing();
    if (!missing.empty()) QSKIP(missing.c_str());
  }

  void runsTunAsAnOrdinaryUserWithTheCapability() {
    TunProgramLab lab;
    const std::string failure = lab.setUp();
    QVERIFY2(failure.empty(), failure.c_str());
    const std::string routesBefore = lab.routes();

    ui::test::RealServiceFolder folder;
    QVERIFY(folder.ready());
    QVERIFY(QDir(folder.filePath(QStringLiteral("."))).mkpath(QStringLiteral("pipe")));
    QFile::setPermissions(folder.filePath(QStringLiteral("pipe")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile rules(folder.filePath(QStringLiteral("root/acl/default.conf")));
    QVERIFY(rules.open(QIODevice::WriteOnly));
    rules.close();
    QVERIFY(giveToNobody(folder.filePath(QStringLiteral("."))));
    const QString copy = capabilityCopy(folder.filePath(QStringLiteral(".")));
    if (copy.isEmpty()) QSKIP("the file system here holds no file capabilities");
    // The service starts inside the client namespace (with its /sys), then becomes nobody.
    // Its TUN clone node is one of mode 0666, as distributions make it (a sandbox may keep
    // /dev/net/tun to root), bound over /dev/net/tun in the service's mount namespace.
    const QString node = folder.filePath(QStringLiteral("tun-node"));
    if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, ::makedev(10, 200)) != 0 ||
        ::chmod(QFile::encodeName(node).constData(), 0666) != 0)
      QSKIP("no TUN device node can be made here");
    const QString launcher = folder.filePath(QStringLiteral("launcher"));
    QFile script(launcher);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\nexec ip netns exec %1 unshare --mount sh -c 'mount --bind %2 /dev/net/tun && "
                       "exec %3 \"$@\"' sh \"$@\"\n")
            .arg(QString::fromStdString(lab.client()), node, asNobody({}).join(QLatin1Char(' ')))
            .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("KELVRA_SERVICE_PATH", QFile::encodeName(copy));
    qputenv("KELVRA_SERVICE_LAUNCHER", QFile::encodeName(launcher));
    // The socket in a folder of the service's user; this process, root, may enter it.
    qputenv("KELVRA_PIPE_PATH", QFile::encodeName(folder.filePath(QStringLiteral("pipe/kelvra_service_pipe"))));

    host::ServiceBridge bridge;
    QSignalSpy events(&bridge, &ui::HostBridge::eventText);
    std::optional<std::expected<bool, ui::BridgeFailure>> setUp;
    ui::bridgeSetup(bridge, folder.environmentDocument(), configDocument(), [&](auto answer) { setUp = answer; });
    QVERIFY(QTest::qWaitFor([&] { return setUp.has_value(); }, 30000));
    QVERIFY(setUp->has_value() && **setUp);
    const qint64 service = bridge.servicePid();
    QCOMPARE(realUser(service), std::optional<uid_t>(kNobody));
    QCOMPARE(effectiveCapabilities(service), std::optional<quint64>(quint64{1} << CAP_NET_ADMIN));

    const ui::Outbound line = ui::sharedNodeOutbound(2, QString::fromStdString(TunProgramLab::lineLink()),
                                                     QStringLiteral("Lab"), QStringLiteral("xx"));
    std::optional<std::expected<bool, ui::BridgeFailure>> started;
    ui::bridgeStartTun(bridge, ui::outboundJson(line), [&](auto answer) { started = answer; });
    QVERIFY(QTest::qWaitFor([&] { return started.has_value(); }, 30000));
    QVERIFY2(started->has_value() && **started,
             qPrintable(started->has_value() ? QStringLiteral("false") : started->error().message));
    QVERIFY(events.contains(QVariantList{QStringLiteral("Started|")}));
    QVERIFY(lab.adapterPresent());
    QVERIFY2(tunRoutesIn(lab.routes()), lab.routes().c_str());

    const auto page = whileServing([&] { return lab.fetch(); });
    QVERIFY2(page.status == 0, page.err.c_str());
    QCOMPARE(QString::fromStdString(page.out),
             QStringLiteral("kelvra-tun-page from %1\n").arg(QString::fromLatin1(test::kServerAddress)));

    // A stop gives everything back; so does the service's end.
    bool stopped = false;
    ui::bridgeStop(bridge, [&](auto answer) { stopped = answer.has_value(); });
    QVERIFY(QTest::qWaitFor([&] { return stopped && !lab.adapterPresent(); }, 10000));
    QCOMPARE(lab.routes(), routesBefore);
    bridge.shutdown();
    QVERIFY(processEnded(service));
    qunsetenv("KELVRA_SERVICE_LAUNCHER");
    qunsetenv("KELVRA_PIPE_PATH");
  }
};

QTEST_GUILESS_MAIN(TunCapabilityTest)
#include "tun_capability_test.moc"
