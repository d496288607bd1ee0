/*
 * Times how long an outbound takes to answer a small HTTP request and reports the result as one
 * event. ping_outbound awaits measure_latency, which runs probe under a deadline and turns its
 * Status into a number. The clock starts before probe does, so connecting through the outbound
 * counts towards the delay. Host and port are settled earlier, when a ProbeTarget is built from
 * the settings.
 */
#include "core/proxy/ping.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/common/timeout.hpp"
#include "core/outbound/connect_outbound.hpp"
#include "platform/settings.hpp"

namespace kelvra::proxy {

namespace asio = boost::asio;

namespace {

// Connects, sends the probe request and reads up to the first line feed.
asio::awaitable<Status> probe(const PingEnv& env, const outbound::OutboundSettings& settings) {
  const outbound::OutboundEnv outbound_env{*env.dns, env.connect_opts};
  const Address destination{DomainName{env.probe.host, env.probe.port}};
  auto stream = co_await outbound::connect_outbound(outbound_env, settings, destination);
  if (!stream) co_return fail(std::move(stream.error()));
  const std::string request =
      "GET /success.txt HTTP/1.1\r\nHost: " + env.probe.host + "\r\nConnection: close\r\nAccept: */*\r\n\r\n";
  if (auto s = co_await write_all(**stream,
                                  std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()));
      !s)
    co_return s;
  std::array<std::uint8_t, 1024> buffer;
  bool answered = false;
  for (;;) {
    auto n = co_await (*stream)->read_some(buffer);
    if (!n) co_return fail(std::move(n.error()));
    if (*n == 0) break;
    answered = true;
    // Only the n bytes just read are searched, since the rest of the buffer is stale or unset. An
    // answer split into "HTTP/" and "1.1 200 OK\r\n" takes two rounds; the status code is not
    // looked at.
    if (std::find(buffer.begin(), buffer.begin() + *n, std::uint8_t{'\n'}) != buffer.begin() + *n) break;
  }
  // A line that closes without a byte of answer is a failed probe.
  if (!answered) co_return fail(io_error(IoErrorKind::UnexpectedEof, "probe closed before answering"));
  co_return Status{};
}

}  // namespace

ProbeTarget probe_target_from_settings() {
  ProbeTarget target{platform::setting_or("KELVRA_PROBE_HOST", "detectportal.firefox.com"), 80};
  if (auto port = platform::setting("KELVRA_PROBE_PORT")) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    // The whole text must be a number in range: "8080" is taken, while "80a", "0" and "70000"
    // leave port 80.
    if (ec == std::errc() && end == port->data() + port->size() && value > 0 && value <= 65535)
      target.port = static_cast<std::uint16_t>(value);
  }
  return target;
}

asio::awaitable<std::int32_t> measure_latency(const PingEnv& env, const outbound::OutboundSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  constexpr std::string_view kDeadline = "latency probe deadline passed";
  auto outcome = co_await with_timeout(env.deadline, probe(env, settings), std::string(kDeadline));
  // The deadline is told from other errors by its text alone, so the text compared must be the one
  // given to with_timeout.
  if (!outcome) co_return outcome.error().text() == kDeadline ? 0 : -1;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The cast drops fractions, so 0.4 ms would become 0, which stands for a passed deadline; the
  // lower bound makes it 1.
  co_return static_cast<std::int32_t>(std::max<std::int64_t>(1, elapsed.count()));
}

// Taken by value: the frame owns settings and env, which measure_latency uses by reference while
// it is suspended.
asio::awaitable<void> ping_outbound(std::string tag, outbound::OutboundSettings settings, PingEnv env,
                                    std::shared_ptr<EngineOutput> output) {
  std::int32_t delay = co_await measure_latency(env, settings);
  EngineEvent event{PingEvent{std::move(tag), delay}};
  (void)co_await output->send_event(std::move(event));
}

}  // namespace kelvra::proxy
