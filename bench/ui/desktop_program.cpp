// The desktop program's own figures, with the real program hosted in this process (the
// end-to-end driver: its real bridge, a real kelvra_service child, the test account
// service, a local ss-server line) and the demo account holding 500 lines:
//   - start: from the program's start (QApplication made, then the program's body built
//     and started) to its first window shown;
//   - connect: from the tap on the connect button to Connected, proxy mode;
//   - memory: the resident set after login with the lines listed (the whole process,
//     which also holds the loopback peers; the growth since before the program started;
//     the service child apart).
// Each round is a fresh process (this program with --round), so every start is a first
// start, in a network namespace of its own. Run it as root (without root the engine's
// ports 1053, 1086 and 1088 must be free), under xvfb-run or with QT_QPA_PLATFORM=offscreen:
//   xvfb-run -a build/bench/bench_desktop_program [rounds [lines]]   (default 5 rounds, 500 lines)
#include "tests/e2e/support/program_driver.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/kelvra_app.hpp"
#include "ui/foundation/bridge/connection_state.hpp"

#include <QApplication>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kelvra::e2e::ProgramDriver;
using kelvra::ui::KelvraStatus;

constexpr int kDefaultLines = 500;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// VmRSS of a process in KiB; 0 when it cannot be read.
long residentKib(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// Notes when the first top-level window is shown.
class FirstShow : public QObject {
 public:
  std::optional<Clock::time_point> at;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!at && event->type() == QEvent::Show) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->isWindow()) at = Clock::now();
    }
    return false;
  }
};

int fail(const QString& why) {
  std::fprintf(stderr, "bench_desktop_program: %s\n", qPrintable(why));
  return 1;
}

// One round in this process: prints "figures key=value ..." on success.
int runRound(int argc, char** argv, int lines, Clock::time_point main_entered) {
  // A network namespace of the round's own where it can (root): the engine's fixed ports
  // cannot meet other programs'. Else the host's, whose ports must be free.
  if (const QString isolated = ProgramDriver::isolateNetwork(); !isolated.isEmpty())
    std::fprintf(stderr, "bench_desktop_program: in the host's network (%s)\n", qPrintable(isolated));
  QApplication application(argc, argv);
  const Clock::time_point application_made = Clock::now();

  kelvra::e2e::ProgramOptions options;
  options.riskNotify = false;  // no guide over the home page
  // The other lines point at a loopback port where nothing listens.
  options.extraLinks.assign(static_cast<std::size_t>(lines - 1), "ss://YWVzLTI1Ni1nY206YmVuY2g@127.0.0.1:9");
  ProgramDriver driver(options);
  if (!driver.problem().isEmpty()) return fail(driver.problem());

  const long before_program_kib = residentKib("self");
  FirstShow first_show;
  application.installEventFilter(&first_show);
  const Clock::time_point program_started = Clock::now();
  if (!driver.start(30s) || !first_show.at) return fail(QStringLiteral("the window did not show"));
  application.removeEventFilter(&first_show);

  if (!driver.click(QStringLiteral("chooserLogin")) || !driver.type(QStringLiteral("loginEmail"), driver.demoEmail()) ||
      !driver.type(QStringLiteral("loginPassword"), driver.demoPassword()) ||
      !driver.click(QStringLiteral("loginButton")))
    return fail(QStringLiteral("the login page is not as expected"));
  if (!driver.waitFor([&] { return driver.route() == QStringLiteral("/desktop_home"); }, 30s))
    return fail(QStringLiteral("no home after login, at %1").arg(driver.route()));
  if (!driver.waitFor([&] { return driver.listedLines() == lines; }, 30s))
    return fail(QStringLiteral("%1 lines listed, not %2").arg(driver.listedLines()).arg(lines));
  ProgramDriver::waitFor([] { return false; }, 1s);  // what follows the list settles
  const long after_login_kib = residentKib("self");

  // The row opens the connect page, which connects at once; then off, and the timed tap.
  if (!driver.clickLine(QStringLiteral("s_1"))) return fail(QStringLiteral("no row of the local line"));
  if (!driver.waitFor([&] { return driver.status() == KelvraStatus::Connected; }, 10s))
    return fail(QStringLiteral("the first connect did not finish"));
  const QList<qint64> services = ProgramDriver::serviceChildren();
  const long service_kib = services.isEmpty() ? 0 : residentKib(std::to_string(services.front()));
  if (!driver.click(QStringLiteral("connectButton")) ||
      !driver.waitFor([&] { return driver.status() == KelvraStatus::Idle; }, 5s) ||
      !driver.waitFor([] { return !ProgramDriver::portOpen(ProgramDriver::kSocksPort); }, 5s))
    return fail(QStringLiteral("the disconnect did not finish"));

  kelvra::ui::ConnectionState* connection = driver.app()->scope().connectionState;
  std::optional<Clock::time_point> connected_at;
  QObject::connect(connection, &kelvra::ui::ConnectionState::statusChanged, connection, [&](KelvraStatus status) {
    if (status == KelvraStatus::Connected && !connected_at) connected_at = Clock::now();
  });
  QWidget* button = driver.find(QStringLiteral("connectButton"));
  const Clock::time_point tapped = Clock::now();
  if (!driver.click(button) || !driver.waitFor([&] { return connected_at.has_value(); }, 10s))
    return fail(QStringLiteral("the timed connect did not finish"));

  std::printf(
      "figures application_ms=%.1f window_ms=%.1f start_ms=%.1f connect_ms=%.1f rss_kib=%ld growth_kib=%ld "
      "service_rss_kib=%ld\n",
      millisecondsBetween(main_entered, application_made), millisecondsBetween(program_started, *first_show.at),
      millisecondsBetween(main_entered, application_made) + millisecondsBetween(program_started, *first_show.at),
      millisecondsBetween(tapped, *connected_at), after_login_kib, after_login_kib - before_program_kib, service_kib);
  std::fflush(stdout);
  driver.quit();
  return 0;
}

std::map<std::string, double> parseFigures(const std::string& line) {
  std::map<std::string, double> figures;
  std::istringstream words(line.substr(line.find(' ') + 1));
  std::string word;
  while (words >> word) {
    const auto equals = word.find('=');
    if (equals != std::string::npos) figures[word.substr(0, equals)] = std::atof(word.c_str() + equals + 1);
  }
  return figures;
}

// Runs `rounds` fresh processes and prints each round and the median, minimum and maximum.
int runRounds(int count, int lines) {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return fail(QStringLiteral("cannot find this program"));
  const std::string command = "'" + std::string(self) + "' --round " + std::to_string(lines) + " 2>/dev/null";
  std::vector<std::map<std::string, double>> results;
  for (int i = 0; i < count; ++i) {
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return fail(QStringLiteral("cannot start a round"));
    std::string line;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, child))
      if (std::string(buffer).rfind("figures ", 0) == 0) line = buffer;
    const int status = ::pclose(child);
    if (status != 0 || line.empty())
      return fail(QStringLiteral("round %1 failed (see why: bench_desktop_program --round %2)").arg(i + 1).arg(lines));
    std::printf("round %d (%d lines): %s", i + 1, lines, line.c_str() + 8);
    results.push_back(parseFigures(line));
  }
  std::printf("%-16s %10s %10s %10s\n", "figure", "median", "min", "max");
  for (const auto& [key, ignored] : results.front()) {
    std::vector<double> values;
    for (const auto& result : results) values.push_back(result.at(key));
    std::sort(values.begin(), values.end());
    std::printf("%-16s %10.1f %10.1f %10.1f\n", key.c_str(), values[values.size() / 2], values.front(), values.back());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point main_entered = Clock::now();
  const bool one_round = argc > 1 && std::string(argv[1]) == "--round";
  const int count = one_round ? 1 : argc > 1 ? std::atoi(argv[1]) : 5;
  const int lines = argc > 2 ? std::atoi(argv[2]) : kDefaultLines;
  if (count < 1 || lines < 1)
    return fail(QStringLiteral("usage: bench_desktop_program [rounds [lines]] | --round [lines]"));
  if (one_round) return runRound(argc, argv, lines, main_entered);
  return runRounds(count, lines);
}
