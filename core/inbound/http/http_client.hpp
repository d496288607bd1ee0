// Upstream connections of the local HTTP proxy and their pool.
//
// A forwarded request goes over an upstream connection, opened by rule (direct or
// through the focus outbound); https targets get TLS from the proxy itself, with the
// peer and host name verified, and HTTP/2 when the origin chooses "h2". Connections are
// pooled by scheme, host and port and serve a later request to the same target within
// 20 seconds: an HTTP/1.1 connection once its exchange allowed keep-alive, its request
// went out whole and its response was read to the end (one request at a time), an
// HTTP/2 connection as soon as its request is on the way (it carries several at once).
// A key keeps at most 8 idle connections (a ninth put back drops the oldest), and the
// pool sweeps itself: while it holds anything, idle entries are dropped within a few
// seconds of their 20 seconds, whether or not requests come.
// A connection was opened by a route decision (direct or through the line), so it only
// serves requests while the connector's route state is the one it was opened under: when
// the state changes (a new proxy mode) the pool drops everything it holds, at the next
// use or sweep, and a connection of the old state is not taken back.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "core/common/address.hpp"
#include "core/common/asio_adapter.hpp"
#include "core/inbound/http/h2_connection.hpp"
#include "core/proxy/target_connector.hpp"

namespace kelvra::http {

// One upstream connection: the transport (plain or TLS over the outbound side) and the
// bytes read past the last response.
struct UpstreamConnection {
  explicit UpstreamConnection(StreamPtr s) : transport(std::move(s)), io(*transport) {}
  StreamPtr transport;
  AsioStreamAdapter io;
  boost::beast::flat_buffer buffer;
};

enum class HttpClientErrorKind : std::uint8_t {
  InvalidScheme,   // "invalid scheme"
  NoOutbound,      // "no outbound"
  InvalidDnsName,  // "invalid dnsname \"<host>\""
  NotReady,        // "connection was not ready"
};

// A pooled upstream connection: HTTP/1.1, or the shared handle of an HTTP/2 connection.
using PooledConnection = std::variant<std::unique_ptr<UpstreamConnection>, std::shared_ptr<H2Client>>;

struct PoolKey {
  std::string scheme;  // "http" or "https"
  std::string target;  // the target address's text form
  friend auto operator<=>(const PoolKey&, const PoolKey&) = default;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kIdleLimit = std::chrono::seconds(20);
  static constexpr std::size_t kIdlePerKey = 8;
  static constexpr auto kSweepPeriod = std::chrono::seconds(2);

  using RouteState = std::function<std::uint64_t()>;

  // `route_state` gives the connector's current route state (none: always the same).
  explicit HttpClient(std::function<Clock::time_point()> now = Clock::now, RouteState route_state = {})
      : now_(std::move(now)), route_state_(std::move(route_state)) {}

  // The route state now: what a connection opened from here on is opened under.
  std::uint64_t route_state() const { return route_state_ ? route_state_() : 0; }

  // An idle connection to the key put back less than 20 seconds ago and not closed, or
  // nothing. An HTTP/1 connection holding bytes past its last response is dropped.
  std::optional<PooledConnection> take_idle(const PoolKey& key);
  // take_idle, and an HTTP/1 connection only when its origin has neither closed it nor
  // sent anything since its last response; the others are dropped.
  boost::asio::awaitable<std::optional<PooledConnection>> take_usable(const PoolKey& key);
  // Puts the connection, opened under `opened_under`, at the back of its key's queue,
  // dropping the oldest entry when the key already holds kIdlePerKey; a connection opened
  // under another route state than the current one is dropped instead. The pool must be
  // held by a shared_ptr: the first entry starts the sweeping, on `executor`, which ends
  // when the pool is empty or gone.
  void put_back(const PoolKey& key, PooledConnection connection, std::uint64_t opened_under,
                const boost::asio::any_io_executor& executor);
  std::size_t idle_count();

  // Keep-alive pings of the HTTP/2 connections opened for this pool.
  H2Timing h2_timing;

 private:
  struct Entry {
    PooledConnection connection;
    Clock::time_point since;
  };
  struct Queue {
    std::deque<Entry> entries;
    Clock::time_point last_access;
  };
  // Drops everything when the route state is no longer `route_state_now`, else expired
  // keys and entries idle for kIdleLimit or longer; gives what it dropped, so that it is
  // closed after the lock is released.
  std::vector<PooledConnection> purge(Clock::time_point now, std::uint64_t route_state_now);
  static boost::asio::awaitable<void> sweep(std::weak_ptr<HttpClient> pool);

  std::function<Clock::time_point()> now_;
  RouteState route_state_;
  std::mutex mutex_;
  std::map<PoolKey, Queue> queues_;
  std::uint64_t held_state_ = 0;  // the route state every held connection was opened under
  bool sweeping_ = false;
};

// Opens a new upstream connection for `scheme` to `target` ("host" is the authority's host,
// used as the TLS server name); an https origin that chooses "h2" gets an HTTP/2
// connection with `h2_timing`. Errors: "invalid scheme", "no outbound", "invalid dnsname
// \"<host>\"", the connector's, or the TLS handshake's.
boost::asio::awaitable<Result<PooledConnection>> open_upstream_connection(proxy::TargetConnector& connector,
                                                                          std::string_view scheme,
                                                                          std::string_view host, const Address& target,
                                                                          const H2Timing& h2_timing);

}  // namespace kelvra::http
