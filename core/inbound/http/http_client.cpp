/*
 * Hands out upstream connections, reused when possible and newly opened otherwise. A caller asks
 * take_usable first, which draws entries from take_idle and probes the HTTP/1 ones; when it gives
 * nothing, open_upstream_connection makes a connection, and put_back stores it for later requests.
 * The queues, the held route state and the sweeping flag are shared under one mutex, and purge
 * runs before entries are taken, added or swept. The first entry stored starts a background sweep,
 * which stops once no entries are left.
 */
#include "core/inbound/http/http_client.hpp"

#include <array>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error_kinds.hpp"
#include "core/proxy/loop_guard.hpp"
#include "core/runtime/task.hpp"
#include "core/tls/ssl_session.hpp"
#include "core/tls/ssl_stream.hpp"

namespace kelvra::http {

namespace asio = boost::asio;

namespace {

// Checks lengths and characters only; `label` counts the bytes since the last dot. An empty label
// at the start or in the middle is refused (".a", "a..b"), while one trailing dot passes, as
// `label` is not checked after the loop.
bool valid_dns_name(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
    if (++label > 63) return false;
  }
  return true;
}

// TLS to an https origin on the engine's shared client settings: the peer and its host
// name verified, SNI for names, ALPN "h2" then "http/1.1".
asio::awaitable<Result<std::unique_ptr<tls::SslStream>>> start_tls(StreamPtr transport, const std::string& host) {
  auto name = tls::parse_server_name(host);
  if (!name) co_return fail(Error(HttpClientErrorKind::InvalidDnsName, "invalid dnsname \"" + host + "\""));
  const std::vector<std::string> alpn{"h2", "http/1.1"};
  auto session = tls::SslClientSession::create(tls::TlsClientUse::General, *name, alpn);
  if (!session) co_return fail(std::move(session.error()));
  // The handshake works on the transport and the session by reference, so both stay in this
  // coroutine's frame until it ends and move into the SslStream only then.
  auto handshake = tls::ssl_client_handshake(*transport, *session);
  if (auto done = co_await std::move(handshake); !done) co_return fail(std::move(done.error()));
  co_return std::make_unique<tls::SslStream>(std::move(transport), std::move(*session));
}

}  // namespace

namespace {

// On HTTP/1, leftover bytes would be parsed as the start of the next response, so a non-empty
// buffer rules the connection out.
bool closed_or_dirty(PooledConnection& connection) {
  if (auto* h2 = std::get_if<std::shared_ptr<H2Client>>(&connection)) return (*h2)->closed();
  return std::get<std::unique_ptr<UpstreamConnection>>(connection)->buffer.size() != 0;
}

// An idle HTTP/1 connection is usable while its origin is silent: the end of the stream,
// an error or any byte (an answer nobody asked for) mean it is not.
constexpr auto kSilenceProbe = std::chrono::milliseconds(1);

asio::awaitable<bool> still_silent(UpstreamConnection& connection) {
  std::array<std::uint8_t, 1> probe;
  auto read = co_await connection.transport->read_some_within(probe, kSilenceProbe);
  // The timeout is the good outcome, so reusing a quiet connection costs the full 1 ms wait. A
  // byte that does arrive is consumed here and lost to later readers, so after false the
  // connection must not be used.
  co_return !read && read.error().is(IoErrorKind::TimedOut);
}

}  // namespace

// The caller must hold mutex_.
std::vector<PooledConnection> HttpClient::purge(Clock::time_point now, std::uint64_t route_state_now) {
  std::vector<PooledConnection> dropped;
  // held_state_ starts at 0, so under a non-zero state the first call comes through here with
  // empty queues and just records the state.
  if (route_state_now != held_state_) {
    for (auto& [key, queue] : queues_)
      for (auto& entry : queue.entries) dropped.push_back(std::move(entry.connection));
    queues_.clear();
    held_state_ = route_state_now;
    return dropped;
  }
  for (auto it = queues_.begin(); it != queues_.end();) {
    auto& entries = it->second.entries;
    // put_back stamps the key and the new entry with the same time, and takes only move the key's
    // forward. When last_access has expired, so has every entry, and the whole key can go.
    if (now - it->second.last_access >= kIdleLimit) {
      for (auto& entry : entries) dropped.push_back(std::move(entry.connection));
      it = queues_.erase(it);
      continue;
    }
    // Entries are queued in time order, so the scan stops at the first young one. With ages of 25,
    // 20 and 19 seconds the first two go: exactly 20 counts as expired.
    while (!entries.empty() && now - entries.front().since >= kIdleLimit) {
      dropped.push_back(std::move(entries.front().connection));
      entries.pop_front();
    }
    ++it;
  }
  return dropped;
}

std::optional<PooledConnection> HttpClient::take_idle(const PoolKey& key) {
  std::vector<PooledConnection> dropped;
  // Read before locking, so that the route state callback does not run under mutex_.
  const auto state = route_state();
  std::lock_guard lock(mutex_);
  const auto now = now_();
  dropped = purge(now, state);
  auto it = queues_.find(key);
  if (it == queues_.end()) return std::nullopt;
  it->second.last_access = now;
  auto& entries = it->second.entries;
  // The oldest entry is tried first. A queue emptied here stays in the map until its key expires
  // or a purge or sweep clears the map.
  while (!entries.empty()) {
    Entry entry = std::move(entries.front());
    entries.pop_front();
    if (closed_or_dirty(entry.connection)) {
      dropped.push_back(std::move(entry.connection));
      continue;
    }
    return std::move(entry.connection);
  }
  return std::nullopt;
}

asio::awaitable<std::optional<PooledConnection>> HttpClient::take_usable(const PoolKey& key) {
  for (;;) {
    // The entry has already left the pool when it is probed, so the wait needs no lock and no
    // other caller can get the same HTTP/1 connection. A failed one is destroyed at the end of the
    // pass, and the loop ends at the latest when the queue runs out.
    auto taken = take_idle(key);
    if (!taken) co_return std::nullopt;
    auto* http1 = std::get_if<std::unique_ptr<UpstreamConnection>>(&*taken);
    if (!http1) co_return taken;
    const bool silent = co_await still_silent(**http1);
    if (silent) co_return taken;
  }
}

void HttpClient::put_back(const PoolKey& key, PooledConnection connection, std::uint64_t opened_under,
                          const asio::any_io_executor& executor) {
  // Declared outside the locked block so that a connection refused by the early return is also
  // destroyed after the unlock.
  std::vector<PooledConnection> dropped;
  bool start_sweeping = false;
  const auto state = route_state();
  {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    dropped = purge(now, state);
    // purge has just made held_state_ equal to `state`; storing a connection from another state
    // would break the rule that all held ones share it.
    if (opened_under != state) {
      dropped.push_back(std::move(connection));
      return;
    }
    auto& queue = queues_[key];
    queue.last_access = now;
    if (queue.entries.size() >= kIdlePerKey) {
      dropped.push_back(std::move(queue.entries.front().connection));
      queue.entries.pop_front();
    }
    queue.entries.push_back(Entry{std::move(connection), now});
    // Only the call that turns the flag from false to true starts a sweep, so a pool has one at a
    // time.
    start_sweeping = !std::exchange(sweeping_, true);
  }
  if (start_sweeping) runtime::spawn_detached(executor, sweep(weak_from_this()));
}

asio::awaitable<void> HttpClient::sweep(std::weak_ptr<HttpClient> pool) {
  const auto this_executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(this_executor);
  for (;;) {
    timer.expires_after(kSweepPeriod);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // The pool is owned for one pass only. During the wait there is just the weak pointer, so
    // sweeping does not keep the pool alive.
    auto self = pool.lock();
    if (!self) co_return;
    // Locals are destroyed in reverse order: the lock, then the dropped connections, then `self`.
    // The mutex thus outlives its unlock even when `self` is the last owner.
    std::vector<PooledConnection> dropped;
    const auto state = self->route_state();
    std::lock_guard lock(self->mutex_);
    dropped = self->purge(self->now_(), state);
    bool empty = true;
    for (const auto& [key, queue] : self->queues_) empty = empty && queue.entries.empty();
    // Keys with empty queues do not count as content. The flag is cleared under the lock that saw
    // the pool empty, so the next put_back starts a new sweep.
    if (empty) {
      self->queues_.clear();
      self->sweeping_ = false;
      co_return;
    }
  }
}

// Does not purge, so expired entries count until the next take, put or sweep.
std::size_t HttpClient::idle_count() {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [key, queue] : queues_) n += queue.entries.size();
  return n;
}

asio::awaitable<Result<PooledConnection>> open_upstream_connection(proxy::TargetConnector& connector,
                                                                   std::string_view scheme, std::string_view host,
                                                                   const Address& target, const H2Timing& h2_timing) {
  if (scheme != "http" && scheme != "https")
    co_return fail(Error(HttpClientErrorKind::InvalidScheme, "invalid scheme"));
  std::string server_name(host);
  if (scheme == "https") {
    // An IPv6 literal loses its brackets, which are not part of the address: "[::1]" becomes
    // "::1".
    if (server_name.size() >= 2 && server_name.front() == '[' && server_name.back() == ']')
      server_name = server_name.substr(1, server_name.size() - 2);
    boost::system::error_code ec;
    (void)asio::ip::make_address(server_name, ec);
    // `ec` is set when the text is not an IP address, and only then must it pass as a DNS name. A
    // bad name fails before any connection is made.
    if (ec && !valid_dns_name(server_name))
      co_return fail(Error(HttpClientErrorKind::InvalidDnsName, "invalid dnsname \"" + server_name + "\""));
  }
  auto stream = co_await proxy::connect_unless_own_listener(connector, target);
  if (!stream) {
    if (stream.error().is(InboundErrorKind::NoFocusOutbound))
      co_return fail(Error(HttpClientErrorKind::NoOutbound, "no outbound"));
    co_return fail(std::move(stream.error()));
  }
  StreamPtr transport = std::move(stream->stream);
  // A request and its answer are small exchanges, written whole: nothing to gain from
  // holding segments back.
  if (auto* socket = transport->socket_to_watch()) {
    // A failure to set the option is ignored, as the connection works without it.
    boost::system::error_code ec;
    socket->set_option(asio::ip::tcp::no_delay(true), ec);
  }
  if (scheme == "https") {
    auto tls = co_await start_tls(std::move(transport), server_name);
    if (!tls) co_return fail(std::move(tls.error()));
    // Read before the stream moves into `transport`, which leaves `*tls` null.
    const bool h2 = (*tls)->alpn() == "h2";
    transport = std::move(*tls);
    if (h2) {
      auto client = H2Client::start(std::move(transport), h2_timing);
      if (!client) co_return fail(std::move(client.error()));
      co_return PooledConnection(std::move(*client));
    }
  }
  co_return PooledConnection(std::make_unique<UpstreamConnection>(std::move(transport)));
}

}  // namespace kelvra::http
