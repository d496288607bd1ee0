#include "core/engine/engine_run.hpp"

#include <iterator>
#include <string>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/diagnostic_log.hpp"
#include "core/common/error_kinds.hpp"
#include "core/common/timeout.hpp"
#include "core/runtime/first_of.hpp"
#include "core/runtime/sleep.hpp"

namespace kelvra::engine {

namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

asio::awaitable<Status> wait_stop_signal(const StopReceiver& stop) {
  co_await stop.wait();
  co_return Status{};
}

asio::awaitable<void> send_event(std::shared_ptr<proxy::EngineOutput> output, proxy::EngineEvent event) {
  if (output) (void)co_await output->send_event(std::move(event));
}

// Spawned once the inbounds stand; its handle belongs to the run, so a run that ends
// before the moment sends nothing.
asio::awaitable<void> send_started_at(std::chrono::steady_clock::time_point when,
                                      std::shared_ptr<proxy::EngineOutput> output) {
  co_await runtime::sleep_until(when);
  proxy::EngineEvent started{proxy::StartedEvent{}};
  co_await send_event(std::move(output), std::move(started));
}

// The previous run has released its ports when it has ended; one that does not end in
// time is cancelled, and its end awaited once more.
asio::awaitable<void> let_previous_run_end(std::shared_ptr<runtime::TaskHandle> previous,
                                           std::chrono::steady_clock::duration grace) {
  if (!previous || !previous->valid()) co_return;
  auto ended = co_await with_timeout(grace, previous->wait());
  if (ended) co_return;
  previous->abort();
  (void)co_await with_timeout(grace, previous->wait());
}

// Which child ended the run, and how: the run itself drops the outcome.
void note_run_end(const runtime::FirstOutcome& first) {
  static constexpr const char* kChildren[] = {"a stop", "the servers", "the flow task"};
  const char* child = first.index < std::size(kChildren) ? kChildren[first.index] : "a task";
  if (first.status) diagnostic::write(diagnostic::Level::Info, "engine", std::string("run ended by ") + child);
  else
    diagnostic::write(diagnostic::Level::Warn, "engine",
                      std::string("run ended by ") + child + ": " + first.status.error().text());
}

Error inbound_failure(Error error) {
  if (error.is(EngineErrorKind::InboundErr)) return error;
  return std::move(error).wrap(EngineErrorKind::InboundErr);
}

}  // namespace

asio::awaitable<Status> run_inbounds(inbound::BuiltInbounds built) {
  std::vector<std::unique_ptr<inbound::InboundServer>> servers;
  for (auto* server : {&built.socks, &built.http, &built.tun, &built.dns})
    if (*server) servers.push_back(std::move(*server));
  std::vector<asio::awaitable<Status>> tasks;
  for (auto& server : servers) tasks.push_back(server->run());
  if (tasks.empty()) {
    // Nothing to serve: the run lasts until it is stopped.
    co_await runtime::sleep_until(std::chrono::steady_clock::time_point::max());
    co_return Status{};
  }
  auto first = co_await runtime::first_of(std::move(tasks));
  if (!first.status) co_return fail(inbound_failure(std::move(first.status.error())));
  co_return Status{};
}

asio::awaitable<Status> engine_main_task(RunControl control, RunPlan plan) {
  const auto started_at = std::chrono::steady_clock::now() + plan.started_delay;
  co_await let_previous_run_end(std::move(control.previous), plan.previous_grace);

  // A stop during the build ends the run before any server or flow task starts.
  auto build = plan.build();
  auto stop = wait_stop_signal(control.stop);
  auto build_or_stop = std::move(build) || std::move(stop);
  auto built = co_await std::move(build_or_stop);
  if (built.index() == 1) co_return Status{};
  auto inbounds = std::get<0>(std::move(built));
  if (!inbounds) {
    diagnostic::write(diagnostic::Level::Error, "engine", "inbounds not built: " + inbounds.error().text());
    proxy::EngineEvent terminal{proxy::TerminalEvent{}};
    co_await send_event(plan.output, std::move(terminal));
    co_return fail(inbound_failure(std::move(inbounds.error())));
  }

  const auto this_executor = co_await asio::this_coro::executor;
  runtime::TaskHandle started = runtime::spawn(this_executor, send_started_at(started_at, plan.output));
  std::vector<asio::awaitable<Status>> children;
  children.push_back(wait_stop_signal(control.stop));
  children.push_back(run_inbounds(std::move(*inbounds)));
  children.push_back(plan.flow());
  auto first = co_await runtime::first_of(std::move(children));
  note_run_end(first);
  co_return Status{};
}

}  // namespace kelvra::engine
