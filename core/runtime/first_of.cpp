/*
 * Runs tasks side by side on the caller's executor and reports the position and status of the one
 * that ends first. The others are then cancelled, and the result arrives only after they have
 * ended too.
 */
#include "core/runtime/first_of.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvra::runtime {

namespace asio = boost::asio;

asio::awaitable<FirstOutcome> first_of(std::vector<asio::awaitable<Status>> tasks) {
  if (tasks.empty()) co_return FirstOutcome{};
  auto executor = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(executor, std::declval<asio::awaitable<Status>>(), asio::deferred));
  std::vector<Op> ops;
  ops.reserve(tasks.size());
  // Deferred operations do not start here; the group launches them together when it is awaited.
  for (auto& task : tasks) ops.push_back(asio::co_spawn(executor, std::move(task), asio::deferred));

  auto group = asio::experimental::make_parallel_group(std::move(ops));
  auto first = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, exceptions, results] = co_await std::move(first);

  FirstOutcome outcome;
  // `order` holds task positions by time of completion, while `exceptions` and `results` are
  // indexed by position: if task 2 ends first, `index` is 2.
  outcome.index = order.front();
  if (exceptions[outcome.index]) {
    // This text stays when the thrown object is not a `std::exception`.
    std::string what = "task failed";
    try {
      std::rethrow_exception(exceptions[outcome.index]);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    outcome.status = fail(io_other(std::move(what)));
  } else {
    outcome.status = std::move(results[outcome.index]);
  }
  co_return outcome;
}

}  // namespace kelvra::runtime
