#include "service/engine_commands.hpp"

#include "core/account/transfer_link.hpp"
#include "core/engine/engine_control.hpp"
#include "core/engine/engine_state.hpp"
#include "core/engine/proxy_mode.hpp"
#include "service/failure_log.hpp"
#include "service/start_documents.hpp"

namespace kelvra::service {

namespace {

enum class StartMode { Tun, Proxy };

// The TUN inbound's settings name the kernel's TUN clone device.
constexpr const char* kTunDeviceNode = "/dev/net/tun";

// A start that cannot run ends as a stopped run does, with "Terminal|": the interface
// then leaves "Connecting" at once instead of waiting for its own time-out.
void refuse_start() { (void)engine::stop_engine(); }

void start(StartMode mode, const std::string& document) {
  if (auto running = engine::engine_is_running(); running && *running) (void)engine::stop_engine();
  auto outbound = config::parse_outbound(document);
  if (!outbound) return refuse_start();
  auto link = account::transfer_link(outbound->settings, engine::current_link_key());
  if (!link) return refuse_start();
  outbound->settings = std::move(*link);
  std::vector<inbound::Inbound> inbounds;
  if (mode == StartMode::Tun) {
    inbounds = tun_mode_inbounds(kTunDeviceNode);
  } else {
    inbounds = proxy_mode_inbounds();
  }
  auto started = engine::start_engine(std::move(inbounds), std::move(*outbound));
  if (started) return;
  if (mode == StartMode::Tun) append_tun_start_failure(started.error().text());
  refuse_start();
}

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

boost::asio::awaitable<void> EngineCommands::carry_out(AppMsg msg) {
  struct Visit {
    EngineCommands& self;
    void operator()(const StartTun& m) const { start(StartMode::Tun, m.outbound); }
    void operator()(const StartProxy& m) const { start(StartMode::Proxy, m.outbound); }
    void operator()(const PingOutbounds& m) const { ping(m.outbounds); }
    void operator()(const SetProxyMode& m) const { engine::set_proxy_mode(m.mode); }
    void operator()(const StopEngine&) const { (void)engine::stop_engine(); }
    void operator()(const StopService&) const {
      if (self.request_service_stop_) self.request_service_stop_();
    }
    void operator()(const Event&) const {}
  };
  std::visit(Visit{*this}, msg);
  co_return;
}

}  // namespace kelvra::service
