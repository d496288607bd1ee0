// Upstream connections of the local HTTP proxy and their pool.
//
// A forwarded request goes over an upstream connection, opened by rule (direct or
// through the focus outbound); https targets get TLS from the proxy itself, with the
// peer and host name verified, and HTTP/2 when the origin chooses "h2". Connections are
// pooled by scheme, host and port and serve a later request to the same target within
// 20 seconds: an HTTP/1.1 connection once its exchange allowed keep-alive and its
// response body is complete (one request at a time), an HTTP/2 connection as soon as
// its request is on the way (it carries several at once).
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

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

class HttpClient {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kIdleLimit = std::chrono::seconds(20);

  explicit HttpClient(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  // An idle connection to the key put back less than 20 seconds ago and not closed, or
  // nothing.
  std::optional<PooledConnection> take_idle(const PoolKey& key);
  void put_back(const PoolKey& key, PooledConnection connection);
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
  void purge(Clock::time_point now);

  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::map<PoolKey, Queue> queues_;
};

// Opens a new upstream connection for `scheme` to `target` ("host" is the authority's host,
// used as the TLS server name); an https origin that chooses "h2" gets an HTTP/2
// connection with `h2_timing`. Errors: "invalid scheme", "no outbound", "invalid dnsname
// \"<host>\"", the connector's, or the TLS handshake's.
boost::asio::awaitable<Result<PooledConnection>> open_upstream_connection(
    TargetConnector& connector, std::string_view scheme, std::string_view host,
    const Address& target, const H2Timing& h2_timing);

}  // namespace kelvra::http
