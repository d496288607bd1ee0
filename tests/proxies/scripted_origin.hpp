// A small HTTP origin on loopback whose answers each test writes by hand, byte for byte.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "core/common/narrow.hpp"
#include "tests/support/blocking_client.hpp"

namespace kelvra::test {

// One accepted connection of the origin, read and written with blocking calls.
class OriginConnection {
 public:
  explicit OriginConnection(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  // The next request head (through the empty line), or "" once the peer closed.
  std::string read_head() {
    boost::system::error_code ec;
    const std::size_t n = boost::asio::read_until(socket_, input_, "\r\n\r\n", ec);
    if (ec) return {};
    std::string head(boost::asio::buffers_begin(input_.data()),
                     boost::asio::buffers_begin(input_.data()) + kelvra::narrow<std::ptrdiff_t>(n));
    input_.consume(n);
    return head;
  }
  // Exactly `count` body bytes ("" when the peer closed first).
  std::string read_body(std::size_t count) {
    boost::system::error_code ec;
    if (input_.size() < count)
      boost::asio::read(socket_, input_, boost::asio::transfer_exactly(count - input_.size()), ec);
    if (input_.size() < count) return {};
    std::string body(boost::asio::buffers_begin(input_.data()),
                     boost::asio::buffers_begin(input_.data()) + kelvra::narrow<std::ptrdiff_t>(count));
    input_.consume(count);
    return body;
  }
  void write(const std::string& bytes) {
    boost::system::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(bytes), ec);
  }
  // True when the peer closed (or sent a byte) within `limit`.
  bool peer_closed(std::chrono::milliseconds limit) {
    socket_.non_blocking(false);
    timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char byte;
    const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, 0);
    return n >= 0;
  }
  // Ends the connection both ways (from any thread).
  void end() {
    std::lock_guard lock(close_mutex_);
    boost::system::error_code ec;
    if (socket_.is_open()) socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  }
  // Closes the socket; called by the serving thread once it is done.
  void close() {
    std::lock_guard lock(close_mutex_);
    boost::system::error_code ec;
    socket_.close(ec);
  }

 private:
  std::mutex close_mutex_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::streambuf input_;
};

// Serves every connection in a thread of its own with `serve`, which gets the connection
// and its number (0 for the first). Records the request heads it reads through `head`.
class ScriptedOrigin {
 public:
  using Serve = std::function<void(OriginConnection&, int)>;

  explicit ScriptedOrigin(Serve serve)
      : serve_(std::move(serve)), acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}) {
    accepting_ = std::thread([this] {
      for (int index = 0;; ++index) {
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket, ec);
        if (ec || stopping_) return;
        auto connection = std::make_shared<OriginConnection>(std::move(socket));
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
        threads_.emplace_back([this, connection, index] {
          serve_(*connection, index);
          connection->close();
        });
      }
    });
  }
  ~ScriptedOrigin() {
    stopping_ = true;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    accepting_.join();
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) connection->end();
    for (auto& thread : threads_) thread.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
  int accepted() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
  }

 private:
  Serve serve_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::vector<std::shared_ptr<OriginConnection>> connections_;
  std::vector<std::thread> threads_;
  std::thread accepting_;
};

// Reads from `client` until the text holds a whole final response (a head that is not 1xx,
// and a Content-Length body), or the connection ends or goes quiet for 3 s.
inline std::string read_response(BlockingClient& client) {
  std::string out;
  for (;;) {
    std::size_t start = 0;
    for (;;) {
      const auto head_end = out.find("\r\n\r\n", start);
      if (head_end == std::string::npos) break;
      if (out.compare(start, 10, "HTTP/1.1 1") == 0 && out.compare(start, 12, "HTTP/1.1 101") != 0) {
        start = head_end + 4;  // an interim response
        continue;
      }
      const auto at = out.find("Content-Length: ", start);
      const std::size_t length = at == std::string::npos || at > head_end ? 0 : std::stoul(out.substr(at + 16));
      if (out.size() >= head_end + 4 + length) return out;
      break;
    }
    auto piece = client.receive_once(std::chrono::milliseconds(3000));
    if (piece.empty()) return out;
    out.append(piece.begin(), piece.end());
  }
}

// The body of the last response in `response`.
inline std::string body_of(const std::string& response) {
  const auto at = response.rfind("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

}  // namespace kelvra::test
