#include "service/pipe_server.hpp"

#include <poll.h>

#include <array>
#include <iostream>
#include <optional>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/common/timeout.hpp"
#include "core/runtime/sleep.hpp"
#include "platform/pipe_listener.hpp"

namespace kelvra::service {

namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using Socket = platform::PipeListener::Socket;

// The rest of a frame whose first byte is in `header`: its payload.
asio::awaitable<Result<std::vector<std::uint8_t>>> read_frame_rest(Socket& socket,
                                                                   std::array<std::uint8_t, kFrameHeaderSize>& header) {
  boost::system::error_code ec;
  co_await asio::async_read(socket, asio::buffer(header.data() + 1, header.size() - 1),
                            asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  const std::uint32_t length = frame_payload_length(header);
  if (length > kMaxFramePayload)
    co_return fail(PipeErrorKind::FrameTooLong, "frame of " + std::to_string(length) + " bytes is over the limit");
  std::vector<std::uint8_t> payload(length);
  co_await asio::async_read(socket, asio::buffer(payload), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  co_return payload;
}

// A client may stay quiet between frames as long as it likes, but a frame it has begun
// must be whole within `frame_limit`: one that stops halfway would hold the pipe.
asio::awaitable<Result<AppMsg>> read_frame(Socket& socket, std::chrono::milliseconds frame_limit) {
  boost::system::error_code ec;
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  co_await asio::async_read(socket, asio::buffer(header.data(), 1), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  auto reading = read_frame_rest(socket, header);
  auto payload = co_await with_timeout(frame_limit, std::move(reading));
  if (!payload) co_return fail(std::move(payload.error()));
  auto msg = decode_app_msg(*payload);
  if (!msg) co_return fail(std::move(msg.error()).wrap(PipeErrorKind::Recv, "recv msg,decode err:"));
  co_return std::move(*msg);
}

// Ends when a frame cannot be read.
asio::awaitable<void> read_commands(Socket& socket, PipeCommandHandler& handler,
                                    std::chrono::milliseconds frame_limit) {
  for (;;) {
    auto msg = co_await read_frame(socket, frame_limit);
    if (!msg) co_return;
    co_await handler.carry_out(std::move(*msg));
  }
}

// Ends when a message cannot be encoded or written, or when the client has not taken a
// frame within the stall limit.
asio::awaitable<void> write_events(Socket& socket, ClientQueue& queue, std::chrono::milliseconds stall_limit) {
  for (;;) {
    boost::system::error_code ec;
    auto receive = asio::redirect_error(asio::use_awaitable, ec);
    AppMsg msg = co_await queue.async_receive(receive);
    if (ec) co_return;
    auto frame = encode_frame(msg);
    if (!frame) co_return;
    auto writing = asio::async_write(socket, asio::buffer(*frame), asio::redirect_error(asio::use_awaitable, ec));
    auto limited = with_timeout(stall_limit, std::move(writing));
    auto written = co_await std::move(limited);
    if (!written || ec) co_return;
  }
}

// True once the client at the other end of `socket` has closed its side.
bool hung_up(Socket& socket) {
  pollfd state{socket.native_handle(), POLLRDHUP, 0};
  return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP)) != 0;
}

// Only one client is served: anyone else who connects meanwhile is closed at once. A
// client that connects after the served one has hung up is kept as `next` instead (the
// served one's last commands may still be in hand), and is served once those are done.
asio::awaitable<void> refuse_others(platform::PipeListener::Acceptor& acceptor, Socket& served,
                                    std::optional<Socket>& next) {
  for (;;) {
    boost::system::error_code ec;
    Socket extra = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      co_await runtime::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (hung_up(served)) {
      next.emplace(std::move(extra));
      // Waits for the served client's reading to end; this branch is then cancelled.
      co_await runtime::sleep_for(std::chrono::hours(24 * 365));
      co_return;
    }
    extra.close(ec);
  }
}

// Serves `socket` until it ends; returns a client that connected after it hung up, if any.
asio::awaitable<std::optional<Socket>> serve_client(Socket socket, ClientSenderSlot& slot, PipeCommandHandler& handler,
                                                    platform::PipeListener::Acceptor& acceptor,
                                                    const PipeServerOptions& options) {
  const auto this_executor = co_await asio::this_coro::executor;
  auto queue = std::make_shared<ClientQueue>(this_executor, kClientQueueCapacity);
  slot.install(queue);
  std::optional<Socket> next;
  auto reading = read_commands(socket, handler, options.frame_read_limit);
  auto writing = write_events(socket, *queue, options.write_stall_limit);
  auto refusing = refuse_others(acceptor, socket, next);
  auto first_two = std::move(reading) || std::move(writing);
  auto serving = std::move(first_two) || std::move(refusing);
  auto ended = co_await std::move(serving);
  // Queued events are discarded and waiting senders are released before the next
  // client can be installed.
  release_client_queue(*queue);
  // After a frame that could not be read the connection stays open a moment. A client
  // that connects meanwhile waits in the backlog and is served next.
  if (ended.index() == 0 && !next) co_await runtime::sleep_for(options.read_failure_pause);
  boost::system::error_code ignored;
  socket.shutdown(Socket::shutdown_both, ignored);
  socket.close(ignored);
  co_return next;
}

}  // namespace

asio::awaitable<void> run_pipe_server(std::shared_ptr<ClientSenderSlot> slot,
                                      std::shared_ptr<PipeCommandHandler> handler, PipeServerOptions options) {
  auto executor = co_await asio::this_coro::executor;
  auto backoff = options.retry_first;
  auto wait_and_back_off = [&]() -> asio::awaitable<void> {
    co_await runtime::sleep_for(backoff);
    backoff = std::min(backoff * 2, options.retry_max);
  };
  for (;;) {
    auto listener = platform::PipeListener::open(executor, options.path);
    if (!listener) {
      std::cerr << "kelvra_service: cannot listen on " << options.path << ": " << listener.error().message()
                << "; retrying\n";
      co_await wait_and_back_off();
      continue;
    }
    backoff = options.retry_first;
    if (options.on_listening) options.on_listening(options.path);
    for (;;) {
      boost::system::error_code ec;
      Socket socket = co_await listener->acceptor().async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) {
        // Out of descriptors and the like: wait and try again; a listener that stays
        // broken is opened anew.
        co_await wait_and_back_off();
        if (backoff >= options.retry_max) break;
        continue;
      }
      backoff = options.retry_first;
      std::optional<Socket> client(std::move(socket));
      while (client) {
        auto peer = platform::peer_credentials(*client);
        if (!peer || !options.access.allows(*peer)) break;  // closed before any command runs
        client = co_await serve_client(std::move(*client), *slot, *handler, listener->acceptor(), options);
      }
    }
  }
}

}  // namespace kelvra::service
