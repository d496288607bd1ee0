// The latency test of one line: a small HTTP request to a probe host through the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/net/dns_context.hpp"
#include "core/net/socket_options.hpp"
#include "core/outbound/outbound_settings.hpp"
#include "core/proxy/engine_output.hpp"

namespace kelvra::proxy {

// The probe: host name (handed to the line unresolved) and port. Settings
// KELVRA_PROBE_HOST and KELVRA_PROBE_PORT; defaults detectportal.firefox.com and 80.
struct ProbeTarget {
  std::string host;
  std::uint16_t port = 80;
};
ProbeTarget probe_target_from_settings();

struct PingEnv {
  std::shared_ptr<const net::DnsContext> dns;
  net::ConnectOpts connect_opts;
  ProbeTarget probe = probe_target_from_settings();
  std::chrono::steady_clock::duration deadline = std::chrono::seconds(10);
};

// The delay in milliseconds: at least 1 on success (an answer line, or any first byte
// before the end of the stream), -1 when connecting, writing or reading failed or the line
// closed before answering, 0 when the deadline passed first.
boost::asio::awaitable<std::int32_t> measure_latency(const PingEnv& env, const outbound::OutboundSettings& settings);

// Measures one line and sends exactly one Ping event with its tag. Never fails.
boost::asio::awaitable<void> ping_outbound(std::string tag, outbound::OutboundSettings settings, PingEnv env,
                                           std::shared_ptr<EngineOutput> output);

}  // namespace kelvra::proxy
