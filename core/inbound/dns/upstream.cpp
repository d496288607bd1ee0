/*
 * Sends questions over one shared datagram path: query takes the lock, opens the path if there is
 * none, puts in a random id, and has exchange send the question and wait for its match. The path
 * and the time-out count are touched only while the lock is held, so a question also waits for
 * those ahead of it, and that wait is outside its own time limit.
 */
#include "core/inbound/dns/upstream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/timeout.hpp"
#include "core/dns/dns_error.hpp"
#include "core/dns/message_codec.hpp"
#include "core/dns/name_server.hpp"
#include "core/dns/transport.hpp"

namespace kelvra::dns {

namespace asio = boost::asio;

namespace {

// Frees the lock when the question is done, however it ends.
struct LockRelease {
  asio::experimental::concurrent_channel<void(boost::system::error_code)>& lock;
  ~LockRelease() {
    // Takes out the message that async_send put in, which lets the next waiting sender in. It does
    // not suspend, so it can run in a destructor.
    lock.try_receive([](boost::system::error_code) {});
  }
};

}  // namespace

Upstream::Upstream(const asio::any_io_executor& executor, SocketAddress server, ProxyDatagramOpener open,
                   std::chrono::steady_clock::duration timeout)
    : server_(std::move(server)), open_(std::move(open)), timeout_(timeout), lock_(executor, 1) {}

asio::awaitable<Result<Message>> Upstream::query(Message request) {
  const std::uint16_t client_id = request.header.id;
  auto [lock_error] = co_await lock_.async_send(boost::system::error_code{}, asio::as_tuple(asio::use_awaitable));
  // Returns before LockRelease exists: a failed send put nothing in the slot, and a release here
  // would free another holder's lock.
  if (lock_error) co_return fail(io_error_from(lock_error));
  LockRelease release{lock_};

  if (!path_) {
    auto opened = co_await open_();
    if (!opened) co_return fail(std::move(opened.error()));
    path_ = std::move(*opened);
    timeouts_in_a_row_ = 0;
  }
  request.header.id = random_query_id();
  auto reply = co_await with_timeout(timeout_, exchange(*path_, request), "dns query timed out");
  if (!reply) {
    bool timed_out = reply.error().is(IoErrorKind::TimedOut);
    // The count goes up only on a time-out: the first makes it 1 and keeps the path, the second
    // makes it 2 and drops it.
    if (!timed_out || ++timeouts_in_a_row_ >= kTimeoutsBeforeReopen) path_.reset();
    co_return fail(std::move(reply.error()));
  }
  timeouts_in_a_row_ = 0;
  reply->header.id = client_id;
  co_return std::move(*reply);
}

asio::awaitable<Result<Message>> Upstream::exchange(ProxyDatagram& path, const Message& query) {
  auto wire = encode_message(query);
  if (!wire) co_return fail(std::move(wire.error()));
  const Address target = server_;
  auto sent = co_await path.send_to(target, *wire);
  if (!sent) co_return fail(std::move(sent.error()));
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    auto received = co_await path.receive_from(buffer);
    if (!received) co_return fail(std::move(received.error()));
    // Late replies to earlier questions, and anything not from the DNS server
    // answering this question, are dropped.
    if (received->second != target) continue;
    auto reply = decode_message({buffer.data(), received->first});
    // Skipping a reply does not extend the wait, because with_timeout in query covers the whole
    // loop.
    if (!reply || !is_reply_to(query, *reply)) continue;
    co_return std::move(*reply);
  }
}

std::optional<SocketAddress> parse_proxy_dns_address(std::string_view text) {
  auto server = parse_plain_name_server(text);
  if (!server) return std::nullopt;
  return SocketAddress{server->address, server->port};
}

}  // namespace kelvra::dns
