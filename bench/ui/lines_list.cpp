// The lines list under load, offscreen: building the list of 5,000 lines, and 5,000
// Ping events through the connection state to their rows. Goals: the build within
// 50 ms and 4 KiB of heap per line; the 5,000 Pings within 50 ms, each changing one
// row and rebuilding nothing ("rebuilds" stays 0).
#include "ui/connection/lines/lines_page.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/common/scheduler.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/storage/local_files.hpp"
#include "ui/foundation/storage/preferences.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

#include <malloc.h>

using namespace kelvra::ui;

namespace {

constexpr int kLines = 5000;

// Drops each call without running its answer handler, so no reply can add work to the timed parts.
class SilentBridge : public HostBridge {
 public:
  void call(const QString&, const QVariant&, BridgeAnswerHandler) override {}
};

// Never completes a request, which is why Bench has to apply its node list by hand.
class SilentAccountService : public AccountService {
 public:
  void userInfo(qint64, std::function<void(ServiceResult<UserProfile>)>) override {}
  void nodeList(qint64, std::function<void(ServiceResult<NodeList>)>) override {}
  void cancelAccount(qint64, std::function<void(ServiceResult<NoRecord>)>) override {}
};

NodeList manyLines() {
  NodeList list;
  // Ids run from 1 to kLines, and BM_PingEvents builds its tags from the same range; changing one
  // range means changing the other.
  for (int i = 1; i <= kLines; ++i) {
    SharedNode node;
    node.id = i;
    node.nodeName = QStringLiteral("Line %1").arg(i);
    node.country = QStringLiteral("jp");
    // The remainder spreads the lines over five groups, "group 0" to "group 4", with 1,000 lines
    // in each.
    node.nodetype = QStringLiteral("group %1").arg(i % 5);
    node.link = QStringLiteral("ss://YWVzLTI1Ni1nY206cHc@127.0.0.1:%1").arg(10000 + i);
    node.bandwidth = 102400;
    node.feature = QStringList{QStringLiteral("ipv6"), QStringLiteral("gpt"), QStringLiteral("game")};
    list.shareNode.push_back(node);
  }
  list.quickNode = 1;
  return list;
}

// A scope with the states a lines list reads; no window.
struct Bench {
  // Declaration order matters here: the directory must exist before the members that take its
  // path, and the states before the scope that refers to them. Destruction runs in reverse, so the
  // directory goes last.
  QTemporaryDir dir;
  SilentBridge bridge;
  SilentAccountService service;
  Preferences preferences{dir.path() + QStringLiteral("/preferences.ini"), std::nullopt};
  LocalFiles files{dir.path()};
  ManualScheduler clock;
  AccountState account{service, preferences};
  LinesState lines{service};
  ProxySettingsState proxy;
  // The first callback carries a measured delay from the connection state into the lines state,
  // the path each Ping takes towards its row.
  ConnectionState connection{
      bridge, [this](const QString& tag, qint64 delay) { lines.setLineDelay(tag, static_cast<int>(delay)); },
      [](qint64, qint64) { return std::optional<qint64>(); }};
  AppScope scope{bridge, service, preferences, files, clock, account, lines, [] { return ConnectionFacts{}; }};
  Bench() {
    scope.connectionState = &connection;
    scope.proxySettings = &proxy;
    connection.resumeHostEvents();
    lines.applyNodeList(manyLines());
  }
};

// Heap bytes in use by this process.
double heapInUse() { return static_cast<double>(mallinfo2().uordblks); }

void BM_BuildLinesList(benchmark::State& state) {
  Bench bench;
  double perLine = 0;
  for (auto _ : state) {
    // Read while no page is alive, since the one from the previous pass is destroyed at the end of
    // the loop body; that destruction is part of the measured time.
    const double before = heapInUse();
    auto page = std::make_unique<LinesPage>(bench.scope);
    page->resize(900, 700);
    page->show();
    QCoreApplication::processEvents();
    // The counter keeps the last pass only. Growth of 20,480,000 bytes over 5,000 lines would give
    // 4,096, exactly the 4 KiB goal.
    perLine = (heapInUse() - before) / kLines;
    benchmark::DoNotOptimize(page.get());
  }
  state.counters["heap_bytes_per_line"] = perLine;
}
BENCHMARK(BM_BuildLinesList)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PingEvents(benchmark::State& state) {
  Bench bench;
  LinesPage page(bench.scope);
  page.resize(900, 700);
  page.show();
  QCoreApplication::processEvents();
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 1; i <= kLines; ++i)
      bench.connection.onHostEvent(QStringLiteral("Ping tag:s_%1,delay:%2|").arg(i).arg((i * 7 + round) % 1200));
    // Runs the queued updates inside the timed part, so deferred row work is counted too.
    QCoreApplication::processEvents();
  }
  // Subtracts the page's initial build, leaving just the builds that the events caused.
  state.counters["rebuilds"] = page.buildCount() - 1;
}
BENCHMARK(BM_PingEvents)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin while it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
