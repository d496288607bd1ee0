// The service's local socket: a Unix-domain stream socket in a directory that only
// the service's user (root in deployment) can write.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <system_error>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/local/stream_protocol.hpp>

namespace kelvra::platform {

inline constexpr const char* kDefaultPipePath = "/run/kelvra/kelvra_service_pipe";

// KELVRA_PIPE_PATH, or the default path.
std::string pipe_path();

// True when a server accepts connections on the socket at `path` (a socket file
// nobody serves any more, or no file, gives false).
bool pipe_answers(const std::string& path);

// A listening socket at a path; the socket file is removed again when it closes.
class PipeListener {
 public:
  using Socket = boost::asio::local::stream_protocol::socket;
  using Acceptor = boost::asio::local::stream_protocol::acceptor;

  // Creates the directory when it is missing (mode 0755). Refuses a directory that
  // another user owns or that group or others may write, a path that holds anything
  // but a socket, and a socket on which someone answers (another running service:
  // "address in use"). A stale socket, on which nobody answers, is replaced.
  static std::expected<PipeListener, std::error_code> open(const boost::asio::any_io_executor& executor,
                                                           const std::string& path);

  PipeListener(PipeListener&&) noexcept;
  PipeListener& operator=(PipeListener&&) = delete;
  ~PipeListener();

  Acceptor& acceptor() { return acceptor_; }
  const std::string& path() const { return path_; }

 private:
  PipeListener(Acceptor acceptor, std::string path, ino_t inode);

  Acceptor acceptor_;
  std::string path_;
  ino_t inode_ = 0;  // of the socket file we made, so we never remove someone else's
};

}  // namespace kelvra::platform
