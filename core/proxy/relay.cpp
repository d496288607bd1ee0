#include "core/proxy/relay.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <tuple>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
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

// One direction: read from `from`, write everything to `to`, then half-close `to`.
asio::awaitable<Result<std::uint64_t>> copy_one_way(AsyncStream& from, AsyncStream& to) {
  std::uint64_t total = 0;
  for (;;) {
    if (auto ready = co_await from.wait_readable(); !ready) co_return fail(std::move(ready.error()));
    auto moved = co_await move_once(from, to);
    if (!moved) co_return fail(std::move(moved.error()));
    if (*moved == 0) break;
    total += *moved;
  }
  if (auto closed = co_await half_close(to); !closed) co_return fail(std::move(closed.error()));
  co_return total;
}

// Waits up to 500 ms for the client's first data and writes it, or an empty write that
// sends the request header alone: false when the client left before sending anything.
asio::awaitable<Result<bool>> send_first_data(AsyncStream& client, AsyncStream& stream) {
  PooledBuffer lease = PooledBuffer::take();
  const std::span<std::uint8_t> first = lease.first(kFirstDataBuffer);
  auto n = co_await client.read_some_within(first, kFirstDataWait);
  if (!n && !n.error().is(IoErrorKind::TimedOut)) co_return fail(std::move(n.error()));
  if (n && *n == 0) co_return false;
  const std::size_t first_size = n ? *n : 0;
  if (first_size == 0) {
    // Nothing yet: an empty write sends the protocol's request header on its own.
    auto header = co_await stream.write_some({});
    if (!header) co_return fail(std::move(header.error()));
  } else {
    if (auto s = co_await write_all(stream, first.first(first_size)); !s)
      co_return fail(std::move(s.error()));
  }
  co_return true;
}

// What the two directions end with: their completion order, then for each an escaped
// exception and its result.
using BothResults = std::tuple<std::array<std::size_t, 2>, std::exception_ptr, Result<std::uint64_t>,
                               std::exception_ptr, Result<std::uint64_t>>;

// Both directions side by side on `executor`; the first to fail cancels the other. A plain
// function: the operations it builds are moved into the awaitable it returns and take no
// room in the caller's frame.
asio::awaitable<BothResults> run_both_directions(const asio::any_io_executor& executor,
                                                 AsyncStream& outbound, AsyncStream& client) {
  auto down_op = asio::co_spawn(executor, copy_one_way(outbound, client), asio::deferred);
  auto up_op = asio::co_spawn(executor, copy_one_way(client, outbound), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(down_op), std::move(up_op));
  return group.async_wait(
      [](std::exception_ptr e, const Result<std::uint64_t>& r) {
        return (e || !r) ? asio::cancellation_type::all : asio::cancellation_type::none;
      },
      asio::use_awaitable);
}

}  // namespace

asio::awaitable<Status> relay_tcp(AsyncStream& client, AutoProxyStream outbound) {
  AsyncStream& stream = *outbound.stream;
  if (outbound.proxied) {
    auto sent = co_await send_first_data(client, stream);
    if (!sent) co_return fail(std::move(sent.error()));
    if (!*sent) co_return Status{};  // the client left before sending anything
  }
  // Straight to the two directions, without a frame of their own: an idle connection
  // waits here, and what the copy ends with is not returned.
  const auto executor = co_await asio::this_coro::executor;
  auto both = run_both_directions(executor, stream, client);
  (void)co_await std::move(both);
  co_return Status{};
}

}  // namespace kelvra::proxy
