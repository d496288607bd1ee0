/*
 * Carries a signal out of the handler, where very little is allowed, into the Qt event loop. The
 * handler writes the signal number as one byte into a socket pair, and the notifier on the other
 * end wakes readPending(), which emits received(). The handler finds its socket through a
 * process-wide variable, so two objects at once would overwrite each other's.
 */
#include "host/shutdown_signals.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace kelvra::host {

namespace {

constexpr std::array<int, 3> kShutdownSignals = {SIGTERM, SIGHUP, SIGINT};

// The writing end for the handler; a handler may only make async-signal-safe calls.
std::atomic<int> g_signal_socket{-1};

extern "C" void onShutdownSignal(int signal_number) {
  const int saved = errno;
  const int socket = g_signal_socket.load();
  const auto byte = static_cast<unsigned char>(signal_number);
  if (socket >= 0) (void)!::write(socket, &byte, 1);
  // A second one of these means: end now.
  std::signal(signal_number, SIG_DFL);
  errno = saved;
}

}  // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) != 0) {
    qWarning("kelvra: the shutdown signals cannot be caught");
    return;
  }
  // Stored before the handlers are installed below, so the first signal already finds a socket to
  // write to.
  g_signal_socket.store(sockets_[1]);
  notifier_ = std::make_unique<QSocketNotifier>(sockets_[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &ShutdownSignals::readPending);
  struct sigaction action{};
  action.sa_handler = onShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kShutdownSignals) ::sigaction(signal_number, &action, nullptr);
}

ShutdownSignals::~ShutdownSignals() {
  if (sockets_[0] < 0) return;
  // The default actions come back first, then the handler's socket is withdrawn, and the notifier
  // goes before the descriptor it watches is closed.
  for (const int signal_number : kShutdownSignals) std::signal(signal_number, SIG_DFL);
  g_signal_socket.store(-1);
  notifier_.reset();
  ::close(sockets_[0]);
  ::close(sockets_[1]);
}

void ShutdownSignals::readPending() {
  unsigned char signal_number = 0;
  while (::read(sockets_[0], &signal_number, 1) == 1) emit received(signal_number);
}

}  // namespace kelvra::host
