/*
 * Talks to a server over a plain IPv4 socket, without coroutines or TLS. The constructor connects
 * at once or throws, and later calls use that one descriptor until the destructor closes it.
 * Sending loops until everything is handed to the kernel; the reading calls wait in poll first, so
 * a silent server costs at most the given limit.
 */
#include "tests/support/blocking_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kelvra::test {

BlockingClient::BlockingClient(std::uint16_t port, const char* host) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, host, &addr.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect failed");
}

BlockingClient::~BlockingClient() {
  if (fd_ >= 0) ::close(fd_);
}

void BlockingClient::send(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the test binary.
    auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    done += static_cast<std::size_t>(n);
  }
}

void BlockingClient::send(const std::string& text) { send(Bytes(text.begin(), text.end())); }

void BlockingClient::shutdown_send() { ::shutdown(fd_, SHUT_WR); }

Bytes BlockingClient::receive(std::size_t count, std::chrono::milliseconds limit) {
  Bytes out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (out.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Under one millisecond rounds down to 0 and ends the wait; a negative timeout would make poll
    // block forever.
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    std::uint8_t buf[4096];
    // Capped at what is still missing, so bytes beyond `count` stay in the socket for the next
    // read.
    auto n = ::recv(fd_, buf, std::min(sizeof buf, count - out.size()), 0);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

Bytes BlockingClient::receive_once(std::chrono::milliseconds limit) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return {};
  std::uint8_t buf[4096];
  auto n = ::recv(fd_, buf, sizeof buf, 0);
  return n > 0 ? Bytes(buf, buf + n) : Bytes{};
}

bool BlockingClient::closed_by_peer(std::chrono::milliseconds limit) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  std::uint8_t buf[1];
  // MSG_PEEK leaves data in place for a later receive. Unread data makes this false, even if the
  // peer has closed behind it.
  return ::recv(fd_, buf, 1, MSG_PEEK) <= 0;  // end of stream, or a reset
}

std::uint16_t BlockingClient::local_port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace kelvra::test
