// The engine's traffic totals: payload bytes through proxied streams, proxied datagrams
// and the DNS upstream. Direct traffic is never counted. Totals only grow (modulo 2^64).
#pragma once

#include <atomic>
#include <cstdint>

namespace kelvra::routing {

struct FlowCounter {
  std::atomic<std::uint64_t> uploaded{0};    // towards the proxy server
  std::atomic<std::uint64_t> downloaded{0};  // from the proxy server

  void add_uploaded(std::uint64_t n) { uploaded.fetch_add(n, std::memory_order_relaxed); }
  void add_downloaded(std::uint64_t n) { downloaded.fetch_add(n, std::memory_order_relaxed); }
};

}  // namespace kelvra::routing
