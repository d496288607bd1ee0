#include "platform/service_control.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kelvra::platform {

std::expected<ServiceControl, std::error_code> ServiceControl::install() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // The terminal the service was started from closing: stop as for SIGTERM, so the
  // adapter's routes are taken back (the default action would skip that).
  sigaddset(&set, SIGHUP);
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
    return std::unexpected(std::error_code(rc, std::system_category()));
  const int sfd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (sfd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  const int efd = ::eventfd(0, EFD_CLOEXEC);
  if (efd < 0) {
    std::error_code ec(errno, std::system_category());
    ::close(sfd);
    return std::unexpected(ec);
  }
  return ServiceControl(sfd, efd);
}

ServiceControl::ServiceControl(ServiceControl&& other) noexcept
    : signal_fd_(other.signal_fd_), event_fd_(other.event_fd_), parent_(std::move(other.parent_)) {
  other.signal_fd_ = other.event_fd_ = -1;
}

ServiceControl::~ServiceControl() {
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (event_fd_ >= 0) ::close(event_fd_);
}

void ServiceControl::request_stop() const {
  const std::uint64_t one = 1;
  (void)!::write(event_fd_, &one, sizeof one);
}

StopReason ServiceControl::wait() const {
  // Without a pidfd the watched process is looked at once a second.
  constexpr int kParentCheckMs = 1000;
  const int parent_fd = parent_ ? parent_->descriptor() : -1;
  const int timeout = parent_ && parent_fd < 0 ? kParentCheckMs : -1;
  for (;;) {
    pollfd fds[3] = {{signal_fd_, POLLIN, 0}, {event_fd_, POLLIN, 0}, {parent_fd, POLLIN, 0}};
    if (::poll(fds, parent_fd >= 0 ? 3 : 2, timeout) < 0) {
      if (errno == EINTR) continue;
      return StopReason::Request;  // cannot wait any more: stop rather than hang
    }
    if (parent_fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) return StopReason::ParentGone;
    if (parent_ && parent_fd < 0 && parent_->gone()) return StopReason::ParentGone;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      (void)!::read(signal_fd_, &info, sizeof info);
      return StopReason::Signal;
    }
    if (fds[1].revents & POLLIN) return StopReason::Request;
  }
}

}  // namespace kelvra::platform
