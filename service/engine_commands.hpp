// The pipe commands carried out on the engine: start in TUN or proxy mode, latency
// test, proxy mode, engine stop and service stop. Failures are dropped; only a failed
// TUN start leaves a line in the failure log.
#pragma once

#include <functional>
#include "service/pipe_server.hpp"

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

}  // namespace kelvra::service
