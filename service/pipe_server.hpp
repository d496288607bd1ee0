// The pipe server: serves one allowed local client at a time over the service's
// Unix-domain socket. Commands are carried out in arrival order on the server's
// task; event messages queued in the client's slot are written back as they come.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/pipe_access.hpp"
#include "service/app_msg.hpp"
#include "service/client_sender_slot.hpp"

namespace kelvra::service {

// Carries out one command of the client. Failures are the handler's own business:
// the client is never told.
class PipeCommandHandler {
 public:
  virtual ~PipeCommandHandler() = default;
  virtual boost::asio::awaitable<void> carry_out(AppMsg msg) = 0;
};

struct PipeServerOptions {
  std::string path;
  platform::PipeAccessPolicy access;
  // After a frame that cannot be read, the connection stays open this long.
  std::chrono::milliseconds read_failure_pause{1000};
  // A client that takes nothing of an event frame for this long is taken as stuck and
  // its connection ends, which releases every event waiting for it.
  std::chrono::milliseconds write_stall_limit{10000};
  // A frame whose first byte has come must be whole within this long, else the
  // connection ends as after a frame that cannot be read.
  std::chrono::milliseconds frame_read_limit{10000};
  // Back-off when the socket cannot be opened or a client cannot be accepted.
  std::chrono::milliseconds retry_first{250};
  std::chrono::milliseconds retry_max{10000};
  // Called with the path each time the socket listens, before the first client is taken.
  std::function<void(const std::string&)> on_listening;
};

enum class PipeErrorKind : std::uint8_t { Recv, Send, FrameTooLong };

// Runs until cancelled. Must run on a strand of its own. The socket file is removed when
// the task ends.
boost::asio::awaitable<void> run_pipe_server(std::shared_ptr<ClientSenderSlot> slot,
                                             std::shared_ptr<PipeCommandHandler> handler, PipeServerOptions options);

}  // namespace kelvra::service
