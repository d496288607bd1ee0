// The desktop program end to end, as a user does it, against real parts: the program
// hosted in this process (its real bridge and kelvra_service child), the test account
// service with the demo account, a local ss-server as the line and a local HTTP origin.
// Controls are found by object name. In a gallery run (scripts/gallery.sh) each step's
// window is saved to build/screens/gallery/, English and Chinese. Needs root (the service binds its
// outgoing connections to the default interface; the test runs in a network namespace of
// its own, so the engine's fixed ports are its alone), ss-server and curl.
#include "tests/e2e/support/program_driver.hpp"
#include "ui/foundation/app/kelvra_app.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/state/lines_state.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTextDocumentFragment>

#include <unistd.h>

#include <csignal>

using namespace kelvra;
using namespace kelvra::e2e;
using ui::KelvraStatus;

namespace {

constexpr qint64 kBigBody = 2 * 1024 * 1024;

const char* statusName(KelvraStatus status) {
  switch (status) {
    case KelvraStatus::Idle: return "Idle";
    case KelvraStatus::Connecting: return "Connecting";
    case KelvraStatus::Connected: return "Connected";
    case KelvraStatus::DisConnecting: return "DisConnecting";
  }
  return "?";
}

// Runs curl through the engine's SOCKS port (names resolved by the proxy) and returns
// the body, or the curl error text.
QByteArray fetchThroughSocks(const QString& url, int* exitCode) {
  QProcess curl;
  curl.start(QStringLiteral("curl"),
             {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-m"), QStringLiteral("20"),
              QStringLiteral("--socks5-hostname"), QStringLiteral("127.0.0.1:%1").arg(ProgramDriver::kSocksPort), url});
  // Waited for with the event loop running: the program lives in this process.
  ProgramDriver::waitFor([&] { return curl.state() == QProcess::NotRunning; }, 30s);
  if (curl.state() != QProcess::NotRunning) {
    curl.kill();
    curl.waitForFinished();
  }
  *exitCode = curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
  return *exitCode == 0 ? curl.readAllStandardOutput() : curl.readAllStandardError();
}

// Starts the program, logs in with the demo account and waits for the desktop home;
// returns what went wrong, empty when it did not.
QString startAndLogIn(ProgramDriver& driver, bool gallery) {
  if (!driver.start()) return QStringLiteral("the program did not start");
  if (!driver.find(QStringLiteral("welcomeChooser"), 15s)) return QStringLiteral("no welcome chooser");
  if (gallery) driver.saveWindow(QStringLiteral("01-welcome"));
  if (!driver.click(QStringLiteral("chooserLogin"))) return QStringLiteral("no login choice");
  if (!driver.type(QStringLiteral("loginEmail"), driver.demoEmail())) return QStringLiteral("no e-mail field");
  if (!driver.type(QStringLiteral("loginPassword"), driver.demoPassword())) return QStringLiteral("no password field");
  if (gallery) driver.saveWindow(QStringLiteral("02-login"));
  if (!driver.click(QStringLiteral("loginButton"))) return QStringLiteral("no login button");
  if (driver.waitFor([&] { return driver.route() == QStringLiteral("/desktop_home"); }, 20s)) return {};
  driver.saveWindow(QStringLiteral("failed-login"));
  return QStringLiteral("still at %1 after asking %2").arg(driver.route(), driver.requestTargets().join(' '));
}

}  // namespace

class DesktopProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("needs root (the service binds to the default interface)");
  }

  void wholeJourney_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("zh") << QStringLiteral("zh");
  }

  void wholeJourney() {
    QFETCH(QString, language);
    ProgramDriver driver(ProgramOptions{.language = language});
    if (!driver.problem().isEmpty()) QSKIP(qPrintable(driver.problem()));
    // Welcome chooser, then the login with e-mail and password.
    const QString login = startAndLogIn(driver, true);
    QVERIFY2(login.isEmpty(), qPrintable(login));

    // The desktop home greets a first-time user with the guide; it is dismissed.
    QVERIFY(driver.find(QStringLiteral("userGuideDialog")));
    QVERIFY(driver.lineListed(QStringLiteral("s_1")));
    driver.saveWindow(QStringLiteral("03-home-guide"));
    QVERIFY(driver.click(QStringLiteral("userGuideIKnow")));
    QVERIFY(driver.waitFor([&] { return !driver.visible(QStringLiteral("userGuideDialog")); }, 5s));

    // The lines list shows the line; the group's ping shows its delay.
    QVERIFY(driver.lineListed(QStringLiteral("s_1")));
    driver.saveWindow(QStringLiteral("04-lines"));
    QVERIFY(driver.click(QStringLiteral("pingGroupButton")));
    ui::LinesState& lines = driver.app()->scope().lines;
    QVERIFY(driver.waitFor([&] { return lines.lineDelay(QStringLiteral("s_1")).value_or(0) > 0; }, 15s));
    const QString delay = QString::number(*lines.lineDelay(QStringLiteral("s_1"))) + QStringLiteral(" ms");
    QString shown;
    const bool delayShown = driver.waitFor(
        [&] {
          shown = driver.lineDetail(QStringLiteral("s_1"));
          return shown.contains(delay);
        },
        5s);
    QVERIFY2(delayShown, qPrintable(shown + QStringLiteral(" lacks ") + delay));
    driver.saveWindow(QStringLiteral("05-ping"));

    // The row opens the connect page, which connects.
    QVERIFY(driver.clickLine(QStringLiteral("s_1")));
    QVERIFY(driver.find(QStringLiteral("connectPage")));
    QVERIFY2(driver.waitFor([&] { return driver.status() == KelvraStatus::Connected; }, 6s),
             statusName(driver.status()));
    QVERIFY(ProgramDriver::portOpen(ProgramDriver::kSocksPort));
    driver.saveWindow(QStringLiteral("06-connected"));

    // The default mode (Branch Base DNS) sends the demo's name through the line, as the
    // fetch that scripts/run.sh prints does: the traffic counters move.
    ui::ProxySettingsState& settings = *driver.app()->scope().proxySettings;
    QCOMPARE(settings.config().ctl.proxy_mode, ui::ProxyMode::AUTO_DNS);
    {
      const qint64 before = driver.received();
      int curlExit = -1;
      const QByteArray body =
          fetchThroughSocks(driver.originUrl(QStringLiteral("/2mb"), ProgramDriver::kDemoHost), &curlExit);
      QVERIFY2(curlExit == 0, body.constData());
      QCOMPARE(body.size(), kBigBody);
      QVERIFY2(driver.waitFor([&] { return driver.received() - before >= 2000 * 1024; }, 30s),
               qPrintable(QString::number(driver.received() - before)));
    }

    // Global proxy mode, chosen on the sheet.
    QVERIFY(driver.click(QStringLiteral("proxyModeRow")));
    QVERIFY(driver.find(QStringLiteral("proxyModeSheet")));
    driver.saveWindow(QStringLiteral("07-proxy-mode"));
    QVERIFY(driver.click(QStringLiteral("modeChoice_GLOBAL_PROXYRadio")));
    QVERIFY(driver.waitFor([&] { return settings.config().ctl.proxy_mode == ui::ProxyMode::GLOBAL_PROXY; }, 5s));
    QVERIFY(driver.waitFor([&] { return !driver.visible(QStringLiteral("proxyModeSheet")); }, 5s));

    // A 2 MiB download from 127.0.0.1, which only the global mode sends through the line;
    // the next Flow event counts it.
    const qint64 before = driver.received();
    int curlExit = -1;
    const QByteArray body = fetchThroughSocks(driver.originUrl(QStringLiteral("/2mb")), &curlExit);
    QVERIFY2(curlExit == 0, body.constData());
    QCOMPARE(body.size(), kBigBody);
    QVERIFY2(driver.waitFor([&] { return driver.received() - before >= 2000 * 1024; }, 25s),
             qPrintable(QString::number(driver.received() - before)));
    auto* receive = driver.findAs<QLabel>(QStringLiteral("receiveValue"));
    QVERIFY(receive);
    QVERIFY(driver.waitFor([&] { return receive->text().trimmed().chopped(2).toLongLong() >= 2000; }, 3s));
    driver.saveWindow(QStringLiteral("08-traffic"));

    // The service reports the flow to the account service.
    QVERIFY2(
        driver.waitFor([&] { return driver.requestTargets().contains(QStringLiteral("/api_v2/flow/report")); }, 30s),
        qPrintable(driver.requestTargets().join(' ')));

    // The connect button disconnects.
    QVERIFY(driver.click(QStringLiteral("connectButton")));
    QVERIFY2(driver.waitFor([&] { return driver.status() == KelvraStatus::Idle; }, 3s), statusName(driver.status()));
    QVERIFY(driver.waitFor([] { return !ProgramDriver::portOpen(ProgramDriver::kSocksPort); }, 3s));
    driver.saveWindow(QStringLiteral("09-disconnected"));

    // Quitting stops the service.
    QVERIFY(!ProgramDriver::serviceChildren().isEmpty());
    driver.quit();
    QVERIFY(ProgramDriver::serviceChildren().isEmpty());
  }

  void lineTheServiceCannotStartFallsBackToIdle() {
    // The second line names a cipher the engine does not have: the service refuses the
    // start with "Terminal|", well before the interface's own 6 s fallback.
    const QByteArray user = QByteArray("no-such-cipher:e2e").toBase64(QByteArray::OmitTrailingEquals);
    ProgramDriver driver(
        ProgramOptions{.extraLinks = {"ss://" + user.toStdString() + "@127.0.0.1:9"}, .riskNotify = false});
    if (!driver.problem().isEmpty()) QSKIP(qPrintable(driver.problem()));
    const QString login = startAndLogIn(driver, false);
    QVERIFY2(login.isEmpty(), qPrintable(login));
    // Every status the interface passes through, with its time.
    ui::ConnectionState& connection = *driver.app()->scope().connectionState;
    QList<std::pair<KelvraStatus, qint64>> seen;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&connection, &ui::ConnectionState::statusChanged, &driver.program(),
                     [&] { seen.append({connection.status(), clock.elapsed()}); });
    QVERIFY(driver.clickLine(QStringLiteral("s_2")));
    QVERIFY(driver.find(QStringLiteral("connectPage")));
    const auto reachedIdle = [&] { return !seen.isEmpty() && seen.last().first == KelvraStatus::Idle; };
    QVERIFY2(driver.waitFor(reachedIdle, 8s), statusName(driver.status()));
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.first().first, KelvraStatus::Connecting);
    // The interface's own fallback would end "Connecting" after 6 s.
    const qint64 connecting = seen.last().second - seen.first().second;
    QVERIFY2(connecting < 4000, qPrintable(QString::number(connecting)));
    QVERIFY(!ProgramDriver::portOpen(ProgramDriver::kSocksPort));
    driver.saveWindow(QStringLiteral("10-bad-line-idle"));
    driver.quit();
    QVERIFY(ProgramDriver::serviceChildren().isEmpty());
  }

  void startTheBridgeCannotHandOverShowsTheDialog() {
    ProgramDriver driver(ProgramOptions{.riskNotify = false});
    if (!driver.problem().isEmpty()) QSKIP(qPrintable(driver.problem()));
    const QString login = startAndLogIn(driver, false);
    QVERIFY2(login.isEmpty(), qPrintable(login));
    QVERIFY(driver.lineListed(QStringLiteral("s_1")));
    QVERIFY(driver.waitFor([] { return !ProgramDriver::serviceChildren().isEmpty(); }, 10s));
    // The service dies before the tap.
    for (const qint64 pid : ProgramDriver::serviceChildren()) ::kill(static_cast<pid_t>(pid), SIGKILL);
    QVERIFY(driver.waitFor([] { return ProgramDriver::serviceChildren().isEmpty(); }, 5s));
    QVERIFY(driver.clickLine(QStringLiteral("s_1")));
    QVERIFY(driver.find(QStringLiteral("startFailedDialog"), 10s));
    driver.saveWindow(QStringLiteral("11-start-failed"));
    QVERIFY2(driver.waitFor([&] { return driver.status() == KelvraStatus::Idle; }, 8s), statusName(driver.status()));
    QVERIFY(driver.click(QStringLiteral("startFailedIKnow")));
    QVERIFY(driver.waitFor([&] { return !driver.visible(QStringLiteral("startFailedDialog")); }, 5s));
    // The failed start brought the service back: the next tap connects.
    QVERIFY(driver.waitFor([] { return !ProgramDriver::serviceChildren().isEmpty(); }, 10s));
    QVERIFY(driver.click(QStringLiteral("connectButton")));
    QVERIFY2(driver.waitFor([&] { return driver.status() == KelvraStatus::Connected; }, 10s),
             statusName(driver.status()));
    driver.quit();
  }
};

int main(int argc, char* argv[]) {
  // Before the application starts any thread: the whole test runs in its own network.
  if (::geteuid() == 0) {
    if (const QString problem = ProgramDriver::isolateNetwork(); !problem.isEmpty())
      qFatal("cannot make the test's own network: %s", qPrintable(problem));
  }
  QApplication application(argc, argv);
  DesktopProgramTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "desktop_program_test.moc"
