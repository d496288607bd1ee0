#include "core/inbound/dns/server.hpp"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/common/narrow.hpp"
#include "core/dns/message_codec.hpp"
#include "core/inbound/dns/dns_answers.hpp"
#include "core/inbound/dns/fake_answer_in_place.hpp"
#include "core/runtime/connection_placement.hpp"
#include "core/runtime/first_of.hpp"
#include "core/runtime/sleep.hpp"
#include "core/runtime/task.hpp"

namespace kelvra::dns {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace {

constexpr std::chrono::seconds kPauseAfterError{1};

asio::awaitable<void> serve_dns_udp_query(Message request, std::shared_ptr<const DnsResolver> resolver,
                                          std::shared_ptr<udp::socket> socket, udp::endpoint client,
                                          [[maybe_unused]] QuestionLimit::Slot slot) {
  auto answer = co_await answer_dns_request(*resolver, std::move(request));
  auto wire = encode_message(answer);
  if (!wire) co_return;
  // A send error loses this answer only; the client asks again.
  boost::system::error_code ec;
  socket->send_to(asio::buffer(*wire), client, 0, ec);
  if (ec == asio::error::would_block)
    co_await socket->async_send_to(asio::buffer(*wire), client, asio::as_tuple(asio::use_awaitable));
}

// The UDP side's datagrams in flight through one system call each way: the queries taken
// in together, and the answers known at once, sent together.
class UdpBatch {
 public:
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kDatagramRoom = 65536;

  UdpBatch() : room_(std::make_unique_for_overwrite<std::uint8_t[]>(kSize * kDatagramRoom)) {}

  // Takes in up to kSize queued datagrams; their count, or -1 with errno set.
  int receive(int fd) {
    for (std::size_t i = 0; i < kSize; ++i) {
      in_iov_[i] = {room_.get() + i * kDatagramRoom, kDatagramRoom};
      in_[i].msg_hdr = {};
      in_[i].msg_hdr.msg_name = &from_[i];
      in_[i].msg_hdr.msg_namelen = sizeof(from_[i]);
      in_[i].msg_hdr.msg_iov = &in_iov_[i];
      in_[i].msg_hdr.msg_iovlen = 1;
    }
    outgoing_ = 0;
    return ::recvmmsg(fd, in_.data(), kSize, MSG_DONTWAIT, nullptr);
  }

  [[nodiscard]] std::span<const std::uint8_t> datagram(std::size_t i) const {
    return {room_.get() + i * kDatagramRoom, in_[i].msg_len};
  }
  [[nodiscard]] udp::endpoint sender(std::size_t i) const {
    udp::endpoint endpoint;
    const std::size_t length = std::min<std::size_t>(in_[i].msg_hdr.msg_namelen, endpoint.capacity());
    std::memcpy(endpoint.data(), &from_[i], length);
    endpoint.resize(length);
    return endpoint;
  }

  // Queues the answer `write(query, out)` puts into `out` for datagram `i`, to its sender;
  // nothing when `write` returns false.
  template <class Write>
  bool answer_with(std::size_t i, Write&& write) {
    auto& wire = answers_[outgoing_];
    if (!write(datagram(i), wire)) return false;
    out_iov_[outgoing_] = {wire.data(), wire.size()};
    out_[outgoing_].msg_hdr = {};
    out_[outgoing_].msg_hdr.msg_name = &from_[i];
    out_[outgoing_].msg_hdr.msg_namelen = in_[i].msg_hdr.msg_namelen;
    out_[outgoing_].msg_hdr.msg_iov = &out_iov_[outgoing_];
    out_[outgoing_].msg_hdr.msg_iovlen = 1;
    ++outgoing_;
    return true;
  }
  // Queues `answer`; an answer that does not encode is dropped.
  void answer(std::size_t i, const Message& answer) {
    answer_with(i, [&](std::span<const std::uint8_t>, std::vector<std::uint8_t>& out) {
      return encode_message_into(answer, out).has_value();
    });
  }

  // Sends the queued answers from `first` on; how many left the socket, or -1 with errno set.
  int send(int fd, std::size_t first) {
    return ::sendmmsg(fd, out_.data() + first, narrow<unsigned int>(outgoing_ - first), MSG_DONTWAIT);
  }
  [[nodiscard]] std::size_t outgoing() const { return outgoing_; }

 private:
  std::unique_ptr<std::uint8_t[]> room_;  // kSize datagrams; pages are touched only as used
  std::array<mmsghdr, kSize> in_{};
  std::array<iovec, kSize> in_iov_{};
  std::array<sockaddr_storage, kSize> from_{};
  std::array<mmsghdr, kSize> out_{};
  std::array<iovec, kSize> out_iov_{};
  std::array<std::vector<std::uint8_t>, kSize> answers_;
  std::size_t outgoing_ = 0;
};

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Sends the batch's answers, waiting while the socket's buffer is full. An answer the
// socket refuses for another reason is lost alone; the client asks again. Fails only when
// the wait is cancelled.
asio::awaitable<Status> send_answers(udp::socket& socket, UdpBatch& batch) {
  std::size_t sent = 0;
  while (sent < batch.outgoing()) {
    const int n = batch.send(socket.native_handle(), sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && would_block(errno)) {
      auto [ec] = co_await socket.async_wait(udp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted) co_return fail(io_error_from(ec));
      if (ec) ++sent;
    } else if (n == 0 || errno != EINTR) {
      ++sent;
    }
  }
  co_return Status{};
}

asio::awaitable<Status> dns_udp_loop(std::shared_ptr<udp::socket> socket, std::shared_ptr<const DnsResolver> resolver,
                                     std::shared_ptr<QuestionLimit> limit) {
  auto executor = co_await asio::this_coro::executor;
  auto batch = std::make_unique<UdpBatch>();
  boost::system::error_code ec;
  socket->non_blocking(true, ec);
  for (;;) {
    // Datagrams already queued are taken at once; only an empty queue waits.
    const int taken = batch->receive(socket->native_handle());
    if (taken < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (would_block(error)) {
        auto [wait_error] = co_await socket->async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
        if (wait_error == asio::error::operation_aborted) co_return fail(io_error_from(wait_error));
        if (wait_error) co_await runtime::sleep_for(kPauseAfterError);
        continue;
      }
      co_await runtime::sleep_for(kPauseAfterError);
      continue;
    }
    const bool fake_dns = resolver->strategy == DnsStrategy::FakeDns && resolver->fake;
    auto fake_answer = [&](std::span<const std::uint8_t> query, std::vector<std::uint8_t>& out) {
      return write_fake_answer_in_place(*resolver->fake, query, out);
    };
    for (std::size_t i = 0; i < static_cast<std::size_t>(taken); ++i) {
      if (fake_dns && batch->answer_with(i, fake_answer)) continue;
      auto request = decode_message(batch->datagram(i));
      if (!request || request->header.response) continue;
      if (auto answer = answer_at_once(*resolver, *request)) {
        batch->answer(i, *answer);
        continue;
      }
      auto slot = QuestionLimit::try_take(limit);
      if (!slot) {
        // A question beyond the limit: SERVFAIL at once.
        batch->answer(i, server_failure_answer(*request));
        continue;
      }
      asio::co_spawn(executor,
                     serve_dns_udp_query(std::move(*request), resolver, socket, batch->sender(i), std::move(*slot)),
                     asio::detached);
    }
    auto sent = co_await send_answers(*socket, *batch);
    if (!sent) co_return sent;
    // A full batch: let the answer tasks run and send before more is taken in.
    if (static_cast<std::size_t>(taken) == UdpBatch::kSize) co_await asio::post(executor, asio::use_awaitable);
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
    auto request = decode_message(message);
    if (!request || request->header.response) co_return;
    Message answer;
    if (auto slot = QuestionLimit::try_take(limit)) {
      answer = co_await answer_dns_request(*resolver, std::move(*request));
    } else {
      answer = server_failure_answer(*request);
    }
    auto wire = encode_message(answer);
    // An answer too long for the 2-byte length cannot be framed: the connection ends.
    if (!wire || wire->size() > 0xFFFF) co_return;
    std::array<std::uint8_t, 2> prefix = {static_cast<std::uint8_t>(wire->size() >> 8),
                                          static_cast<std::uint8_t>(wire->size())};
    std::array<asio::const_buffer, 2> frame = {asio::buffer(prefix), asio::buffer(*wire)};
    auto [wec, wn] = co_await asio::async_write(stream, frame, asio::as_tuple(asio::use_awaitable));
    if (wec) co_return;
  }
}

asio::awaitable<Status> dns_tcp_accept_loop(net::TcpListener& listener, std::shared_ptr<const DnsResolver> resolver,
                                            std::shared_ptr<QuestionLimit> limit) {
  auto executor = co_await asio::this_coro::executor;
  // The loop's end (the run stopping) ends every connection it accepted.
  runtime::ConnectionPlacement connections({executor});
  for (;;) {
    auto accepted = co_await net::accept_with_options(listener);
    if (!accepted) {
      if (accepted.error().is(IoErrorKind::Interrupted) || !listener.acceptor.is_open())
        co_return fail(std::move(accepted.error()));
      co_await runtime::sleep_for(kPauseAfterError);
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
  auto first = co_await runtime::first_of(std::move(loops));
  co_return std::move(first.status);
}

}  // namespace kelvra::dns
