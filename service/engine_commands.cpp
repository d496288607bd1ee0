/*
 * Turns each client command into calls on the engine. A start passes through a chain of checks,
 * and the first one that refuses supplies a readable reason; carry_out sends that reason to the
 * current client and then stops the engine. Other commands produce no reply here. The engine's
 * state is shared with other code and is read under its lock.
 */
#include "service/engine_commands.hpp"

#include <algorithm>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/account/transfer_link.hpp"
#include "core/engine/engine_control.hpp"
#include "core/engine/engine_state.hpp"
#include "core/engine/proxy_mode.hpp"
#include "platform/interfaces.hpp"
#include "service/failure_log.hpp"
#include "service/start_documents.hpp"

namespace kelvra::service {

namespace {

enum class StartMode { Tun, Proxy };

// The TUN inbound's settings name the kernel's TUN clone device.
constexpr const char* kTunDeviceNode = "/dev/net/tun";

// Why the start did not run, or nothing when it runs.
std::optional<std::string> start(StartMode mode, const std::string& document) {
  // The old run is stopped before the new document is even parsed, so a start refused further down
  // still leaves the earlier run ended.
  if (auto running = engine::engine_is_running(); running && *running) (void)engine::stop_engine();
  auto outbound = config::parse_outbound(document);
  if (!outbound) return "the line cannot be read: " + outbound.error().text();
  auto link = account::transfer_link(outbound->settings, engine::current_link_key());
  // A missing key is told apart from a failed decryption because the user can cure it by logging
  // in again.
  if (!link)
    return link.error() == account::kLinkKeyMissing ? "the line's encrypted link has no key: log in again"
                                                    : "the line's encrypted link cannot be decrypted";
  outbound->settings = std::move(*link);
  if (auto missing = missing_interface()) return missing;
  std::vector<inbound::Inbound> inbounds;
  if (mode == StartMode::Tun) {
    inbounds = tun_mode_inbounds(kTunDeviceNode);
  } else {
    inbounds = proxy_mode_inbounds();
  }
  auto started = engine::start_engine(std::move(inbounds), std::move(*outbound));
  if (started) return std::nullopt;
  // Reached when the engine itself refuses; the refusals above return earlier and write no log
  // line.
  if (mode == StartMode::Tun) append_tun_start_failure(started.error().text());
  return started.error().text();
}

// Documents that do not parse are skipped, so the engine may get fewer outbounds than were sent,
// or an empty list.
void ping(const std::string& documents) {
  std::vector<config::Outbound> outbounds;
  for (const auto& piece : split_outbound_documents(documents)) {
    auto outbound = config::parse_outbound(piece);
    if (!outbound) continue;
    // A link that cannot be decrypted stays as it came and fails as unparsable below.
    if (auto link = account::transfer_link(outbound->settings, engine::current_link_key())) outbound->settings = *link;
    outbounds.push_back(std::move(*outbound));
  }
  (void)engine::ping_outbounds(std::move(outbounds));
}

}  // namespace

std::string start_failed_event(std::string_view why) {
  std::string text = redact_links(why);
  std::ranges::replace(text, '|', '/');
  std::ranges::replace(text, '\n', ' ');
  return kStartFailedPrefix + text + "|";
}

std::optional<std::string> missing_interface() {
  auto found = platform::find_default_interface();
  if (!found)
    return std::string("no usable network interface (") + platform::interface_error_text(found.error()) +
           "): connect to a network and try again";
  auto& shared = engine::engine_state();
  // `context` below is a reference into the shared state, so the lock must be held until the last
  // use of it. No context yet counts as no objection.
  std::shared_lock lock(shared.lock);
  const auto& context = shared.state.context;
  if (context && !context->options.connect.interface_index)
    return std::string("no network interface was usable when the service was set up: log in again");
  return std::nullopt;
}

boost::asio::awaitable<void> EngineCommands::send_event(std::string text) {
  // The shared pointer keeps this queue alive during the wait, even if another client's queue is
  // installed meanwhile.
  auto queue = client_ ? client_->current() : nullptr;
  if (!queue) co_return;
  // Waits for room like the engine's own events: the client reads its queue.
  AppMsg message{Event{std::move(text)}};
  boost::system::error_code ignored;
  // A queue that closes during the wait reports through `ignored` instead of throwing, so the
  // caller carries on to its next step.
  auto token = boost::asio::redirect_error(boost::asio::use_awaitable, ignored);
  const boost::system::error_code no_error;
  co_await queue->async_send(no_error, std::move(message), token);
}

boost::asio::awaitable<void> EngineCommands::carry_out(AppMsg msg) {
  std::optional<std::string> start_failure;
  // `tun` and its siblings point into `msg`, which this coroutine owns. Only the two starts can
  // set start_failure; other commands end at the check below.
  if (const auto* tun = std::get_if<StartTun>(&msg)) start_failure = start(StartMode::Tun, tun->outbound);
  else if (const auto* proxy = std::get_if<StartProxy>(&msg)) start_failure = start(StartMode::Proxy, proxy->outbound);
  else if (const auto* pings = std::get_if<PingOutbounds>(&msg)) ping(pings->outbounds);
  else if (const auto* mode = std::get_if<SetProxyMode>(&msg)) engine::set_proxy_mode(mode->mode);
  else if (std::holds_alternative<StopEngine>(msg)) (void)engine::stop_engine();
  else if (std::holds_alternative<StopService>(msg) && request_service_stop_) request_service_stop_();
  if (!start_failure) co_return;
  // The reason first, then the "Terminal|" of the refused start: the interface then
  // leaves "Connecting" at once instead of waiting for its own time-out.
  auto sent = send_event(start_failed_event(*start_failure));
  // Awaited before the stop so that the reason is queued first. With no client the await returns
  // at once and the engine is still stopped.
  co_await std::move(sent);
  (void)engine::stop_engine();
}

}  // namespace kelvra::service
