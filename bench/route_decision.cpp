// Cost of one route decision with 10,000 rules and a GeoIP database: a cached destination,
// and destinations that miss the cache (domains scanned through every rule kind, addresses
// through the networks and the GeoIP lookups).
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/routing/route.hpp"
#include "core/rules/rule_file.hpp"

namespace kelvra {
namespace {

// The path comes from this source file's own location, two levels up, so a relative __FILE__ makes
// it depend on the working directory.
const std::filesystem::path kGeoIpFile =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/data/rules/test-geoip.mmdb";

// 4000 + 3000 + 1000 + 1500 + 400 + 98 + 2 lines make up the 10,000 rules.
std::string ten_thousand_rules() {
  std::ostringstream out;
  out << "[Rule]\n";
  for (int i = 0; i < 4000; ++i) out << "DOMAIN,host" << i << ".exact.bench,DIRECT\n";
  for (int i = 0; i < 3000; ++i) out << "DOMAIN-SUFFIX,zone" << i << ".bench,PROXY\n";
  for (int i = 0; i < 1000; ++i) out << "DOMAIN-KEYWORD,kw" << i << "x,REJECT\n";
  for (int i = 0; i < 1500; ++i) out << "IP-CIDR,10." << i / 250 << '.' << i % 250 << ".0/24,DIRECT\n";
  // std::hex is sticky, so std::dec must follow i (399 prints as 18f), or the ASN numbers below
  // would come out in hex.
  for (int i = 0; i < 400; ++i) out << "IP-CIDR,2001:db8:" << std::hex << i << std::dec << "::/48,PROXY\n";
  for (int i = 0; i < 98; ++i) out << "IP-ASN," << 100000 + i << ",PROXY\n";
  out << "GEOIP,CN,DIRECT\nGEOIP,US,PROXY\n";
  return out.str();
}

// Built on the first call, then shared by all benchmarks and never deleted.
rules::RuleSet& bench_rules() {
  static rules::RuleSet* rules = [] {
    rules::RuleTables tables;
    // The optional must hold a value before set_reader is reached through it below.
    tables.geoip.emplace();
    std::istringstream in(ten_thousand_rules());
    rules::load_rule_file(tables, in);
    if (auto reader = rules::GeoIpReader::open(kGeoIpFile)) tables.geoip->set_reader(std::move(*reader));
    return new rules::RuleSet(std::move(tables), std::nullopt);
  }();
  return *rules;
}

void run_decisions(benchmark::State& state, const std::vector<Address>& targets) {
  rules::RuleSet& rules = bench_rules();
  // After SkipWithError the state loop runs zero iterations, so nothing is timed.
  if (!rules.has_geoip_reader()) state.SkipWithError("GeoIP test database missing");
  net::DnsContext dns;
  std::atomic<std::int8_t> mode{1};
  boost::asio::io_context io;
  // The lambda captures locals by reference, which holds because io.run() returns only once the
  // coroutine has finished.
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        std::size_t next = 0;
        for (auto _ : state) {
          routing::RouteDecision decision = co_await routing::decide_route(rules, dns, mode, targets[next]);
          benchmark::DoNotOptimize(decision);
          // Cycles through the targets, which must not be empty; a single target is repeated every
          // time.
          if (++next == targets.size()) next = 0;
        }
      },
      boost::asio::detached);
  io.run();
}

void BM_CacheHit(benchmark::State& state) { run_decisions(state, {DomainName{"host17.exact.bench", 443}}); }

// These names match no generated domain, suffix or keyword, so no domain rule ends the scan early.
void BM_MissDomainNoRule(benchmark::State& state) {
  std::vector<Address> targets;
  for (int i = 0; i < 64; ++i) targets.push_back(DomainName{"n" + std::to_string(i) + ".other.test", 443});
  run_decisions(state, targets);
}

void BM_MissIpGeoIp(benchmark::State& state) {
  std::vector<Address> targets;
  for (int i = 0; i < 64; ++i)
    targets.push_back(SocketAddress{boost::asio::ip::make_address("192.0.2." + std::to_string(i)), 443});
  run_decisions(state, targets);  // 64 destinations in a 32-entry cache: every one misses
}

BENCHMARK(BM_CacheHit);
BENCHMARK(BM_MissDomainNoRule);
BENCHMARK(BM_MissIpGeoIp);

}  // namespace
}  // namespace kelvra
