// The pipe commands carried out on the engine: start in TUN or proxy mode, latency
// test, proxy mode, engine stop and service stop. Failures are dropped; only a failed
// TUN start leaves a line in the failure log.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/inbound.hpp"
#include "win_service/pipe_server.hpp"

namespace kelvra::service {

class EngineCommands final : public PipeCommandHandler {
 public:
  // `request_service_stop` ends the service: the engine is stopped first by whoever waits.
  explicit EngineCommands(std::function<void()> request_service_stop)
      : request_service_stop_(std::move(request_service_stop)) {}

  boost::asio::awaitable<void> carry_out(AppMsg msg) override;

 private:
  std::function<void()> request_service_stop_;
};

// The documents of a latency test, split at every "|" that stands outside a JSON
// string, so a line whose name holds "|" stays whole. Empty pieces are kept.
std::vector<std::string> split_outbound_documents(std::string_view text);

// The inbounds of each mode, in the order they are built.
std::vector<Inbound> proxy_mode_inbounds();
std::vector<Inbound> tun_mode_inbounds(std::string driver_path);

}  // namespace kelvra::service
