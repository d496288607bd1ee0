// Control of the service as a foreground program: SIGTERM, SIGINT and SIGHUP, the end
// of the program that started it, and stop requests from inside the process, all end
// up in one wait.
#pragma once

#include <expected>
#include <optional>
#include <system_error>

#include "platform/parent_watch.hpp"

namespace kelvra::platform {

enum class StopReason { Signal, Request, ParentGone };

class ServiceControl {
 public:
  // Blocks SIGTERM, SIGINT and SIGHUP for the calling thread and every thread it starts later,
  // so they arrive only through wait(). Call before any other thread starts.
  static std::expected<ServiceControl, std::error_code> install();

  ServiceControl(ServiceControl&&) noexcept;
  ServiceControl& operator=(ServiceControl&&) = delete;
  ~ServiceControl();

  // wait() also ends when the watched process does.
  void watch(ParentWatch parent) { parent_ = std::move(parent); }

  // Ends wait(); safe from any thread, any number of times.
  void request_stop() const;
  // Blocks until a signal arrives, the watched process ends or a stop is requested.
  StopReason wait() const;

 private:
  ServiceControl(int signal_fd, int event_fd) : signal_fd_(signal_fd), event_fd_(event_fd) {}
  int signal_fd_ = -1;
  int event_fd_ = -1;
  std::optional<ParentWatch> parent_;
};

}  // namespace kelvra::platform
