// The desktop program itself: it starts offscreen (and under Xvfb when xvfb-run is
// installed), shows its window titled "Kelvra" at 960 x 720 with the minimum 460 x 640,
// and quits cleanly.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the built binary as a child process in a throwaway home and judges it from outside, by one
// line of its merged output and by its exit code. Both tests go through runProgram: one starts the
// binary itself, the other starts xvfb-run with the binary as an argument.
const QString kProgram = QStringLiteral(KELVRA_BINARY_DIR "/host/kelvra");
const QString kWindowLine = QStringLiteral("window \"Kelvra\" 960x720 minimum 460x640 visible 1");

struct Run {
  int exitCode = -1;
  QString output;
};

Run runProgram(const QString& program, const QStringList& arguments, const QString& platform) {
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.remove("XDG_CONFIG_HOME");
  env.remove("XDG_DATA_HOME");
  env.insert("KELVRA_QUIT_AFTER_MS", "1500");
  // An inherited value such as "offscreen" would keep the Xvfb run off the X display, so an empty
  // platform removes the variable.
  if (platform.isEmpty()) env.remove("QT_QPA_PLATFORM");
  else env.insert("QT_QPA_PLATFORM", platform);
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // A child still running after 60 s is killed and reaped; the default Run has no output, so the
  // caller's first check fails.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  // exitCode() means nothing after a crash, so a crash gives -1.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(process.readAll())};
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void startsOffscreenAndQuitsCleanly() {
    const Run run = runProgram(kProgram, {}, "offscreen");
    QVERIFY2(run.output.contains(kWindowLine), qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
  }

  void showsARealWindowUnderXvfb() {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) QSKIP("xvfb-run is not installed (scripts/setup.sh installs it)");
    const Run run = runProgram(xvfb, {"-a", kProgram}, "");
    QVERIFY2(run.output.contains(kWindowLine), qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
  }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
