/*
 * Builds the log lines of a connection from one heap entry, made at accept time only if the log is
 * on. A null entry turns the later calls into no-ops. The expected order is construction,
 * placed(), relaying into totals(), then ended().
 */
#include "core/proxy/connection_log.hpp"

#include <atomic>
#include <cstdio>

#include "core/common/diagnostic_log.hpp"

namespace kelvra::proxy {

namespace {

constexpr auto kLevel = diagnostic::Level::Info;
constexpr std::string_view kArea = "connection";

// Only uniqueness matters, so relaxed ordering is enough. Numbers are drawn at accept time, so
// connections that are never placed leave gaps in the log.
std::atomic<std::uint64_t> next_id{1};

std::string endpoint_text(const boost::asio::ip::tcp::endpoint& peer) {
  return to_string(SocketAddress{peer.address(), peer.port()});
}

std::string seconds_text(std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

bool connection_log_on() { return diagnostic::enabled(kLevel); }

void log_not_placed(const Address& target, const routing::RouteDecision& route, const Error& error) {
  if (!connection_log_on()) return;
  diagnostic::write(kLevel, kArea,
                    "not placed: " + to_string(target) + ", " + routing::describe(route) + ": " + error.text());
}

struct ConnectionLog::Entry {
  std::uint64_t id;
  std::string inbound;
  std::string peer;
  // Starts with the entry, before placement, so the logged duration includes the time spent
  // connecting.
  std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
  RelayTotals totals;
  bool placed = false;
};

ConnectionLog::ConnectionLog(std::string_view inbound, const boost::asio::ip::tcp::endpoint& peer) {
  if (!connection_log_on()) return;
  entry_ = std::make_unique<Entry>(
      Entry{next_id.fetch_add(1, std::memory_order_relaxed), std::string(inbound), endpoint_text(peer)});
}

// Defaulted here and not in the header, because unique_ptr needs the complete Entry to destroy it.
ConnectionLog::~ConnectionLog() = default;
ConnectionLog::ConnectionLog(ConnectionLog&&) noexcept = default;
ConnectionLog& ConnectionLog::operator=(ConnectionLog&&) noexcept = default;

void ConnectionLog::placed(const Placement* placement) {
  if (!entry_ || placement == nullptr) return;
  entry_->placed = true;
  diagnostic::write(kLevel, kArea,
                    "#" + std::to_string(entry_->id) + " " + entry_->inbound + " " + entry_->peer + " -> " +
                        to_string(placement->target) + ", " + routing::describe(placement->route) + ", via " +
                        placement->outbound);
}

void ConnectionLog::ended(const Status& how) {
  // Without a first line there is no last line either, so an "ended" line has a matching "placed"
  // one.
  if (!entry_ || !entry_->placed) return;
  const std::string reason = how ? "closed" : how.error().text();
  diagnostic::write(kLevel, kArea,
                    "#" + std::to_string(entry_->id) + " ended: " + std::to_string(entry_->totals.up) + " B up, " +
                        std::to_string(entry_->totals.down) + " B down, " +
                        seconds_text(std::chrono::steady_clock::now() - entry_->opened) + ", " + reason);
}

// The pointer leads into the heap entry, so it stays valid when the log object is moved, but not
// after the log is destroyed or assigned over.
RelayTotals* ConnectionLog::totals() { return entry_ ? &entry_->totals : nullptr; }

}  // namespace kelvra::proxy
