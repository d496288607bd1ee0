// The pipe commands carried out on the engine: start in TUN or proxy mode, latency
// test, proxy mode, engine stop and service stop. A start that cannot run sends the
// event "StartFailed:<why>|" and then ends as a stopped run does ("Terminal|"); a failed
// TUN start also leaves a line in the failure log. Other failures are dropped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service/client_sender_slot.hpp"
#include "service/pipe_server.hpp"

namespace kelvra::service {

// The event text that says why a start did not run (kStartFailedPrefix, app_msg.hpp).
std::string start_failed_event(std::string_view why);

// Why no start can run now, or nothing: the engine's own connections need a usable
// interface, now and in the context the set-up built (whose sockets are pinned to it).
std::optional<std::string> missing_interface();

class EngineCommands final : public PipeCommandHandler {
 public:
  // `request_service_stop` ends the service: the engine is stopped first by whoever waits.
  // `client` carries the start failures to the pipe client.
  EngineCommands(std::function<void()> request_service_stop, std::shared_ptr<ClientSenderSlot> client)
      : request_service_stop_(std::move(request_service_stop)), client_(std::move(client)) {}

  boost::asio::awaitable<void> carry_out(AppMsg msg) override;

 private:
  boost::asio::awaitable<void> send_event(std::string text);

  std::function<void()> request_service_stop_;
  std::shared_ptr<ClientSenderSlot> client_;
};

}  // namespace kelvra::service
