// TUN mode through the desktop program (root): the program hosted in this process, its
// real kelvra_service child and the test account service all live in a client network
// namespace made by the test; the line, a name server and a web origin live in a server
// namespace behind a veth pair (tests/e2e/tun_lab.hpp). A user logs in, opens the line,
// switches TUN on and connects; curl in the client namespace, which knows nothing of the
// engine, fetches a page by name through the adapter's DNS and routes, and the origin
// sees the line's address. With the switch on, a later connect starts straight in TUN
// mode. Afterwards no adapter, route or service is left, whether the user disconnected
// before quitting or quit while connected.
#include "tests/e2e/support/program_driver.hpp"
#include "tests/e2e/tun_lab.hpp"
#include "ui/foundation/app/kelvra_app.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTest>

#include <future>

using namespace kelvra;
using namespace kelvra::e2e;
using kelvra::test::TunProgramLab;
using ui::KelvraStatus;

namespace {

// The demo account's second line is the one in the server namespace.
const QString kTunLine = QStringLiteral("s_2");

bool logIn(ProgramDriver& driver) {
  return driver.click(QStringLiteral("chooserLogin"), 15s) &&
         driver.type(QStringLiteral("loginEmail"), driver.demoEmail()) &&
         driver.type(QStringLiteral("loginPassword"), driver.demoPassword()) &&
         driver.click(QStringLiteral("loginButton")) &&
         driver.waitFor([&] { return driver.route() == QStringLiteral("/desktop_home"); }, 20s);
}

bool tunRoutesIn(const std::string& routes) {
  return routes.find("0.0.0.0/1 dev kelvra") != std::string::npos &&
         routes.find("128.0.0.0/1 dev kelvra") != std::string::npos;
}

// Taps the connect button of a connected page and waits until the run has ended and
// taken its adapter and routes with it.
bool disconnects(ProgramDriver& driver, const TunProgramLab& lab, const std::string& routesBefore) {
  return driver.click(QStringLiteral("connectButton")) &&
         driver.waitFor([&] { return driver.status() == KelvraStatus::Idle; }, 3s) &&
         driver.waitFor([&] { return !lab.adapterPresent(); }, 3s) && lab.routes() == routesBefore;
}

// Runs `work` (a blocking command in another namespace) while the program's event loop
// keeps serving: the program lives in this thread.
template <class Work>
auto whileServing(Work work) {
  auto result = std::async(std::launch::async, std::move(work));
  ProgramDriver::waitFor([&] { return result.wait_for(0s) == std::future_status::ready; }, 60s);
  return result.get();
}

}  // namespace

class TunProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    const std::string missing = TunProgramLab::missing();
    if (!missing.empty()) QSKIP(missing.c_str());
  }

  // English: the user disconnects, then quits. Chinese: the user quits while connected.
  void carriesAPageByNameAndLeavesNothingBehind_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("disconnectFirst");
    QTest::newRow("en, disconnect then quit") << QStringLiteral("en") << true;
    QTest::newRow("zh, quit while connected") << QStringLiteral("zh") << false;
  }

  void carriesAPageByNameAndLeavesNothingBehind() {
    QFETCH(QString, language);
    QFETCH(bool, disconnectFirst);
    TunProgramLab lab;
    const std::string failure = lab.setUp();
    QVERIFY2(failure.empty(), failure.c_str());
    const std::string routesBefore = lab.routes();
    // Everything the driver starts from here on (the program, its service, the account
    // service) lives in the client namespace.
    QVERIFY(lab.enterClient());
    ProgramDriver driver(
        ProgramOptions{.language = language, .extraLinks = {TunProgramLab::lineLink()}, .riskNotify = false});
    if (!driver.problem().isEmpty()) QSKIP(qPrintable(driver.problem()));
    QVERIFY(driver.start());
    // The program's settings are in place now: the service starts in the client
    // namespace, and the line test's probe goes to the origin behind the line.
    qputenv("KELVRA_SERVICE_LAUNCHER", QByteArray::fromStdString(lab.serviceLauncher()));
    qputenv("KELVRA_PROBE_HOST", test::kServerAddress);
    qputenv("KELVRA_PROBE_PORT", QByteArray::number(test::kTunOriginPort));
    const QString pipe = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath("kelvra/kelvra_service_pipe");

    QVERIFY2(logIn(driver), qPrintable(driver.route() + QStringLiteral(" after ") + driver.requestTargets().join(' ')));
    // The row opens the connect page, which connects through the proxy listeners first.
    QVERIFY(driver.clickLine(kTunLine));
    QVERIFY(driver.find(QStringLiteral("connectPage")));
    QVERIFY(driver.waitFor([&] { return driver.status() == KelvraStatus::Connected; }, 6s));
    QVERIFY(!lab.adapterPresent());
    QVERIFY(driver.click(QStringLiteral("proxyModeRow")));
    QVERIFY(driver.click(QStringLiteral("modeChoice_GLOBAL_PROXYRadio")));
    ui::ProxySettingsState& settings = *driver.app()->scope().proxySettings;
    QVERIFY(driver.waitFor([&] { return settings.config().ctl.proxy_mode == ui::ProxyMode::GLOBAL_PROXY; }, 5s));
    QVERIFY(driver.waitFor([&] { return !driver.visible(QStringLiteral("proxyModeSheet")); }, 5s));

    // The TUN switch restarts the connection in TUN mode: the adapter and its routes.
    auto* tun = driver.findAs<QCheckBox>(QStringLiteral("tunSwitch"));
    QVERIFY(tun && !tun->isChecked());
    QVERIFY(driver.click(tun));
    QVERIFY(tun->isChecked());
    QCOMPARE(settings.runMode(), ui::WindowsRunMode::Tun);
    QVERIFY2(driver.waitFor([&] { return lab.adapterPresent() && driver.status() == KelvraStatus::Connected; }, 10s),
             lab.routes().c_str());
    QVERIFY2(tunRoutesIn(lab.routes()), lab.routes().c_str());
    QVERIFY(!ProgramDriver::portOpen(ProgramDriver::kSocksPort));  // no proxy listeners in TUN mode

    // curl in the namespace, by name: the adapter's DNS answers, the line carries it.
    const auto page = whileServing([&] { return lab.fetch(); });
    QVERIFY2(page.status == 0, page.err.c_str());
    QCOMPARE(QString::fromStdString(page.out), QStringLiteral("kelvra-tun-page from %1\n").arg(test::kServerAddress));
    // What the adapter carries shows on the page's counters.
    const qint64 before = driver.received();
    const auto big = whileServing([&] { return lab.fetch("big"); });
    QVERIFY2(big.status == 0, big.err.c_str());
    QCOMPARE(big.out.size(), std::size_t{1} << 20);
    QVERIFY2(driver.waitFor([&] { return driver.received() - before >= 1000 * 1024; }, 25s),
             qPrintable(QString::number(driver.received() - before)));
    driver.saveWindow(QStringLiteral("20-tun-connected"));

    QCOMPARE(ProgramDriver::serviceChildren().size(), 1);
    if (disconnectFirst) {
      QVERIFY2(disconnects(driver, lab, routesBefore), lab.routes().c_str());
      // The switch stays on: the connect button now starts straight in TUN mode.
      QVERIFY(tun->isChecked());
      QVERIFY(driver.click(QStringLiteral("connectButton")));
      QVERIFY(driver.waitFor([&] { return lab.adapterPresent() && driver.status() == KelvraStatus::Connected; }, 6s));
      const auto again = whileServing([&] { return lab.fetch(); });
      QVERIFY2(again.status == 0, again.err.c_str());
      QCOMPARE(again.out, page.out);
      QVERIFY2(disconnects(driver, lab, routesBefore), lab.routes().c_str());
      driver.saveWindow(QStringLiteral("20-tun-disconnected"));
    }
    driver.quit();

    // Nothing left: no service, no socket, no adapter, the namespace's routes as before.
    QVERIFY(ProgramDriver::serviceChildren().isEmpty());
    QVERIFY(!QFile::exists(pipe));
    QVERIFY(!lab.adapterPresent());
    QCOMPARE(lab.routes(), routesBefore);
  }
};

QTEST_MAIN(TunProgramTest)
#include "tun_program_test.moc"
