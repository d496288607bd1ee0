#include "core/proxy/relay.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/buffer_pool.hpp"

namespace kelvra::proxy {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kFirstDataBuffer = 4096;
constexpr auto kFirstDataWait = std::chrono::milliseconds(500);

// The steps of a direction live in coroutines of their own: a waiting direction keeps only
// the small frame of its loop, not room for every step's temporaries.

// One read from `from` into a borrowed buffer and the writes of all of it into `to`: the
// bytes moved, 0 at the end of `from`.
asio::awaitable<Result<std::size_t>> move_once(AsyncStream& from, AsyncStream& to) {
  PooledBuffer lease = PooledBuffer::take();
  const std::span<std::uint8_t> buffer = lease.first(kRelayReadSize);
  auto n = co_await from.read_some(buffer);
  if (!n || *n == 0) co_return n;
  std::span<const std::uint8_t> pending = buffer.first(*n);
  while (!pending.empty()) {
    auto written = co_await to.write_some(pending);
    if (!written) co_return fail(std::move(written.error()));
    if (*written == 0) co_return fail(io_error(IoErrorKind::WriteZero, "write zero byte into writer"));
    pending = pending.subspan(*written);
  }
  if (auto flushed = co_await to.flush(); !flushed) co_return fail(std::move(flushed.error()));
  co_return *n;
}

// Flushes `to` and ends its sending direction.
asio::awaitable<Status> half_close(AsyncStream& to) {
  if (auto flushed = co_await to.flush(); !flushed) co_return flushed;
  co_return co_await to.shutdown();
}

// What a run of moves ended with: the source must be waited for, or it ended (and `to`
// was half-closed).
enum class MovesEnd : std::uint8_t { MustWait, SourceEnded };

// Moves while `from` needs no wait on its socket; `waited`: the socket's wait came first.
// The bytes moved are added to `moved` when it is given.
asio::awaitable<Result<MovesEnd>> move_while_ready(AsyncStream& from, AsyncStream& to, bool waited,
                                                   std::uint64_t* moved_bytes) {
  for (;;) {
    if (!waited)
      if (auto ready = co_await from.wait_readable(); !ready) co_return fail(std::move(ready.error()));
    waited = false;
    auto moved = co_await move_once(from, to);
    if (!moved) co_return fail(std::move(moved.error()));
    if (*moved == 0) break;
    if (moved_bytes != nullptr) *moved_bytes += *moved;
    if (from.socket_to_watch() != nullptr) co_return MovesEnd::MustWait;
  }
  if (auto closed = co_await half_close(to); !closed) co_return fail(std::move(closed.error()));
  co_return MovesEnd::SourceEnded;
}

// Both directions of a connection, waited for from the relay's frame. A waiting direction
// is a readiness wait with a plain callback, no coroutine; only while a direction's bytes
// move does it run in a task of its own (move_while_ready). The first direction to fail
// cancels the other; cancelling the relay cancels both. Completes once neither has
// anything pending. The copy is owned by what it has pending, not by the relay's frame:
// a context destroyed with the relay still waiting thus frees the copy, and with it the
// relay's handler and frames.
class TwoWayCopy : public std::enable_shared_from_this<TwoWayCopy> {
 public:
  TwoWayCopy(const asio::any_io_executor& executor, AsyncStream& outbound, AsyncStream& client, RelayTotals* totals)
      : executor_(executor),
        directions_{{{outbound, client, totals ? &totals->down : nullptr},
                     {client, outbound, totals ? &totals->up : nullptr}}} {}
  TwoWayCopy(const TwoWayCopy&) = delete;
  TwoWayCopy& operator=(const TwoWayCopy&) = delete;

  // Copies both ways between `outbound` and `client`, which must outlive the operation, as
  // must `totals` when given.
  template <class Token>
  static auto async_run(const asio::any_io_executor& executor, AsyncStream& outbound, AsyncStream& client,
                        RelayTotals* totals, Token&& token) {
    return asio::async_initiate<Token, void()>(
        [&executor, &outbound, &client, totals](auto handler) {
          std::make_shared<TwoWayCopy>(executor, outbound, client, totals)->start(std::move(handler));
        },
        token);
  }

 private:
  struct Direction {
    AsyncStream& from;
    AsyncStream& to;
    std::uint64_t* moved_bytes;                // where the bytes moved are counted, if anywhere
    asio::ip::tcp::socket* watched = nullptr;  // the socket of a pending wait
    asio::cancellation_signal moving;          // cancels a run of moves
    bool pending = false;                      // a wait or a run of moves
    bool ended = false;
  };

  template <class Handler>
  void start(Handler handler) {
    slot_ = asio::get_associated_cancellation_slot(handler);
    // Cleared before the copy can go (end()).
    if (slot_.is_connected()) slot_.assign([this](asio::cancellation_type) { stop(); });
    on_end_ = std::move(handler);
    for (Direction& direction : directions_) next(direction);
  }

  // Waits for the direction's source, or moves at once when it has bytes at hand.
  void next(Direction& direction) {
    if (stopping_) return end(direction);
    direction.pending = true;
    direction.watched = direction.from.socket_to_watch();
    if (direction.watched == nullptr) return move(direction, false);
    // A readiness wait, not a peeking receive: it costs no receive that finds nothing before
    // the wait and none when it completes (Asio re-arms the socket's registration, which
    // reports bytes already there at once). Readiness that went stale meanwhile is caught by
    // the move's first read, which then waits through the I/O context.
    direction.watched->async_wait(asio::socket_base::wait_read,
                                  asio::bind_executor(executor_, [self = shared_from_this(), this,
                                                                  &direction](const boost::system::error_code& ec) {
                                    direction.watched = nullptr;
                                    if (ec) return failed(direction);
                                    move(direction, true);
                                  }));
  }

  void move(Direction& direction, bool waited) {
    if (stopping_) return end(direction);
    asio::co_spawn(
        executor_, move_while_ready(direction.from, direction.to, waited, direction.moved_bytes),
        asio::bind_cancellation_slot(direction.moving.slot(), [self = shared_from_this(), this, &direction](
                                                                  std::exception_ptr error, Result<MovesEnd> moved) {
          if (error || !moved) return failed(direction);
          if (*moved == MovesEnd::SourceEnded) return end(direction);
          next(direction);
        }));
  }

  void failed(Direction& direction) {
    direction.pending = false;
    stop();
    end(direction);
  }

  // Cancels what either direction has pending; each then ends.
  void stop() {
    if (std::exchange(stopping_, true)) return;
    for (Direction& direction : directions_) {
      if (!direction.pending) continue;
      if (direction.watched != nullptr) {
        boost::system::error_code ignored;
        direction.watched->cancel(ignored);
      } else {
        direction.moving.emit(asio::cancellation_type::terminal);
      }
    }
  }

  void end(Direction& direction) {
    direction.pending = false;
    direction.ended = true;
    for (const Direction& each : directions_)
      if (!each.ended) return;
    if (slot_.is_connected()) slot_.clear();
    // Posted: the relay resumes (and its streams may go) once this handler has returned.
    asio::post(executor_, std::move(on_end_));
  }

  asio::any_io_executor executor_;
  std::array<Direction, 2> directions_;
  bool stopping_ = false;
  asio::cancellation_slot slot_;  // the relay's, while the copy runs
  std::move_only_function<void()> on_end_;
};

// Waits up to 500 ms for the client's first data and writes it, or an empty write that
// sends the request header alone: false when the client left before sending anything.
asio::awaitable<Result<bool>> send_first_data(AsyncStream& client, AsyncStream& stream, RelayTotals* totals) {
  // In this frame, not borrowed from the pool: the wait may take 500 ms, and with many
  // connections opening at once the leases held through it would outnumber the pool's
  // buffers, each one missing it allocated and zeroed, and the small ones left in the pool
  // grown (and zeroed again) by the relay's next reads.
  std::array<std::uint8_t, kFirstDataBuffer> bytes;
  const std::span<std::uint8_t> first(bytes);
  auto n = co_await client.read_some_within(first, kFirstDataWait);
  if (!n && !n.error().is(IoErrorKind::TimedOut)) co_return fail(std::move(n.error()));
  if (n && *n == 0) co_return false;
  const std::size_t first_size = n ? *n : 0;
  if (first_size == 0) {
    // Nothing yet: an empty write sends the protocol's request header on its own.
    auto header = co_await stream.write_some({});
    if (!header) co_return fail(std::move(header.error()));
  } else {
    if (auto s = co_await write_all(stream, first.first(first_size)); !s) co_return fail(std::move(s.error()));
    if (totals != nullptr) totals->up += first_size;
  }
  co_return true;
}

}  // namespace

asio::awaitable<Status> relay_tcp(AsyncStream& client, AutoProxyStream outbound, RelayTotals* totals) {
  AsyncStream& stream = *outbound.stream;
  if (outbound.proxied) {
    auto sent = co_await send_first_data(client, stream, totals);
    if (!sent) co_return fail(std::move(sent.error()));
    if (!*sent) co_return Status{};  // the client left before sending anything
  }
  // An idle connection waits here, its two directions waited for from this frame; what the
  // copy ends with is not returned.
  const auto executor = co_await asio::this_coro::executor;
  co_await TwoWayCopy::async_run(executor, stream, client, totals, asio::use_awaitable);
  co_return Status{};
}

}  // namespace kelvra::proxy
