#include "core/inbound/dns/server.hpp"

#include <array>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/dns/message_codec.hpp"
#include "core/inbound/dns/dns_answers.hpp"
#include "core/runtime/connection_placement.hpp"
#include "core/runtime/first_of.hpp"
#include "core/runtime/sleep.hpp"
#include "core/runtime/task.hpp"

namespace kelvra {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace {

constexpr std::chrono::seconds kPauseAfterError{1};
constexpr int kMaxTakenWithoutWait = 16;

// A question beyond the limit: SERVFAIL, sent without waiting (a full socket buffer loses it).
void refuse_udp_question(udp::socket& socket, const dns::Message& request, const udp::endpoint& client) {
  auto wire = dns::encode_message(server_failure_answer(request));
  if (!wire) return;
  boost::system::error_code ec;
  socket.send_to(asio::buffer(*wire), client, 0, ec);
}

asio::awaitable<void> serve_dns_udp_query(dns::Message request, std::shared_ptr<const DnsResolver> resolver,
                                          std::shared_ptr<udp::socket> socket, udp::endpoint client,
                                          [[maybe_unused]] QuestionLimit::Slot slot) {
  auto answer = co_await answer_dns_request(*resolver, std::move(request));
  auto wire = dns::encode_message(answer);
  if (!wire) co_return;
  // A send error loses this answer only; the client asks again.
  boost::system::error_code ec;
  socket->send_to(asio::buffer(*wire), client, 0, ec);
  if (ec == asio::error::would_block)
    co_await socket->async_send_to(asio::buffer(*wire), client, asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<Status> dns_udp_loop(std::shared_ptr<udp::socket> socket, std::shared_ptr<const DnsResolver> resolver,
                                     std::shared_ptr<QuestionLimit> limit) {
  auto executor = co_await asio::this_coro::executor;
  std::vector<std::uint8_t> buffer(65536);
  boost::system::error_code ec;
  socket->non_blocking(true, ec);
  int taken_without_wait = 0;
  for (;;) {
    udp::endpoint client;
    // Datagrams already queued are taken at once; only an empty queue waits.
    std::size_t n = 0;
    if (++taken_without_wait == kMaxTakenWithoutWait) {
      // Let the answer tasks run and send before more is taken in.
      taken_without_wait = 0;
      co_await asio::post(executor, asio::use_awaitable);
    }
    n = socket->receive_from(asio::buffer(buffer), client, 0, ec);
    if (ec == asio::error::would_block) {
      taken_without_wait = 0;
      std::tie(ec, n) =
          co_await socket->async_receive_from(asio::buffer(buffer), client, asio::as_tuple(asio::use_awaitable));
    }
    if (ec == asio::error::operation_aborted) co_return fail(io_error_from(ec));
    if (ec) {
      co_await sleep_for(kPauseAfterError);
      continue;
    }
    auto request = dns::decode_message({buffer.data(), n});
    if (!request || request->header.response) continue;
    auto slot = QuestionLimit::try_take(limit);
    if (!slot) {
      refuse_udp_question(*socket, *request, client);
      continue;
    }
    asio::co_spawn(executor,
                   serve_dns_udp_query(std::move(*request), resolver, socket, client, std::move(*slot)),
                   asio::detached);
  }
}

asio::awaitable<void> serve_dns_tcp_connection(tcp::socket stream, std::shared_ptr<const DnsResolver> resolver,
                                               std::shared_ptr<QuestionLimit> limit) {
  std::array<std::uint8_t, 2> length{};
  std::vector<std::uint8_t> message;
  for (;;) {
    auto [lec, ln] = co_await asio::async_read(stream, asio::buffer(length), asio::as_tuple(asio::use_awaitable));
    if (lec) co_return;
    message.resize(static_cast<std::size_t>(length[0] << 8 | length[1]));
    auto [mec, mn] = co_await asio::async_read(stream, asio::buffer(message), asio::as_tuple(asio::use_awaitable));
    if (mec) co_return;
    auto request = dns::decode_message(message);
    if (!request || request->header.response) co_return;
    dns::Message answer;
    if (auto slot = QuestionLimit::try_take(limit)) {
      answer = co_await answer_dns_request(*resolver, std::move(*request));
    } else {
      answer = server_failure_answer(*request);
    }
    auto wire = dns::encode_message(answer);
    // An answer too long for the 2-byte length cannot be framed: the connection ends.
    if (!wire || wire->size() > 0xFFFF) co_return;
    std::array<std::uint8_t, 2> prefix = {static_cast<std::uint8_t>(wire->size() >> 8),
                                          static_cast<std::uint8_t>(wire->size())};
    std::array<asio::const_buffer, 2> frame = {asio::buffer(prefix), asio::buffer(*wire)};
    auto [wec, wn] = co_await asio::async_write(stream, frame, asio::as_tuple(asio::use_awaitable));
    if (wec) co_return;
  }
}

asio::awaitable<Status> dns_tcp_accept_loop(TcpListener& listener, std::shared_ptr<const DnsResolver> resolver,
                                            std::shared_ptr<QuestionLimit> limit) {
  auto executor = co_await asio::this_coro::executor;
  // The loop's end (the run stopping) ends every connection it accepted.
  ConnectionPlacement connections({executor});
  for (;;) {
    auto accepted = co_await accept_with_options(listener);
    if (!accepted) {
      if (accepted.error().is(IoErrorKind::Interrupted) || !listener.acceptor.is_open())
        co_return fail(std::move(accepted.error()));
      co_await sleep_for(kPauseAfterError);
      continue;
    }
    connections.start(0, serve_dns_tcp_connection(std::move(accepted->first), resolver, limit));
  }
}

}  // namespace

asio::awaitable<Status> run_dns_server(DnsServer server) {
  auto limit = std::make_shared<QuestionLimit>(server.max_questions_in_flight);
  std::vector<asio::awaitable<Status>> loops;
  if (server.tcp) loops.push_back(dns_tcp_accept_loop(*server.tcp, server.resolver, limit));
  if (server.udp) loops.push_back(dns_udp_loop(server.udp, server.resolver, limit));
  auto first = co_await first_of(std::move(loops));
  co_return std::move(first.status);
}

}  // namespace kelvra
