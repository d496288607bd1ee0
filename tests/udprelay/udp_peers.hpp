// Peers for the UDP tests: an echo server on loopback and SOCKS5 UDP datagrams in and out.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "tests/support/ready_limit.hpp"

namespace kelvra::test {

// Echoes every datagram to its sender from 127.0.0.1, after `delay`, on a thread of its own.
// Remembers who sent the last datagram.
class UdpEcho {
 public:
  explicit UdpEcho(std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : socket_(io_, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)), delay_(delay) {
    // The first receive is queued before the thread starts, because run() returns at once when the
    // context has no work.
    receive();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~UdpEcho() {
    // stop() makes run() return even with a receive or delayed replies pending. The join must
    // finish before the members go, since the handlers use them through this.
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return socket_.local_endpoint().port(); }
  boost::asio::ip::udp::endpoint last_sender() const {
    // The test's thread reads what the echo thread writes. Before the first datagram the result is
    // a default endpoint.
    std::lock_guard lock(mutex_);
    return last_sender_;
  }

 private:
  void receive() {
    socket_.async_receive_from(
        boost::asio::buffer(buffer_), from_, [this](boost::system::error_code ec, std::size_t n) {
          // Returning without a new receive ends the chain.
          if (ec) return;
          {
            std::lock_guard lock(mutex_);
            last_sender_ = from_;
          }
          // The reply needs its own copy, because the next receive reuses buffer_ while this one
          // may still be waiting for its delay.
          auto data = std::make_shared<std::vector<std::uint8_t>>(buffer_.begin(), buffer_.begin() + n);
          auto timer = std::make_shared<boost::asio::steady_timer>(io_, delay_);
          // Capturing the timer in its own handler keeps it alive until it fires. Each datagram
          // has its own timer, so replies overlap: with a 50 ms delay, datagrams arriving at 0 and
          // 10 ms go back at about 50 and 60 ms.
          timer->async_wait([this, data, timer, to = from_](boost::system::error_code) {
            boost::system::error_code ignored;
            socket_.send_to(boost::asio::buffer(*data), to, 0, ignored);
          });
          // This comes after the copies, since the new receive may overwrite buffer_ and from_.
          receive();
        });
  }

  // Declared first, so it is destroyed after the socket that depends on it.
  boost::asio::io_context io_;
  boost::asio::ip::udp::socket socket_;
  std::chrono::milliseconds delay_;
  std::array<std::uint8_t, 65536> buffer_{};
  boost::asio::ip::udp::endpoint from_;
  mutable std::mutex mutex_;
  boost::asio::ip::udp::endpoint last_sender_;
  std::thread thread_;
};

// A SOCKS5 UDP request datagram for 127.0.0.1:port.
inline std::vector<std::uint8_t> socks5_udp_request(std::uint16_t port, const std::vector<std::uint8_t>& payload,
                                                    std::uint8_t fragment = 0) {
  // Two reserved bytes, the fragment number, address type 1 for IPv4, the address, then the port
  // with its high byte first: port 5353 becomes 0x14, 0xE9.
  const std::uint8_t header[] = {
      0x00, 0x00, fragment, 0x01, 127, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
  std::vector<std::uint8_t> datagram(sizeof header + payload.size());
  std::copy(std::begin(header), std::end(header), datagram.begin());
  std::copy(payload.begin(), payload.end(), datagram.begin() + sizeof header);
  return datagram;
}

// The next datagram on `socket` within `limit`; empty when none came.
inline std::vector<std::uint8_t> receive_within(boost::asio::ip::udp::socket& socket,
                                                std::chrono::milliseconds limit = kReadyLimit) {
  std::vector<std::uint8_t> buffer(65536);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // A plain receive would block past the deadline, so it is called only once data is waiting.
    if (socket.available() > 0) {
      const std::size_t n = socket.receive(boost::asio::buffer(buffer));
      buffer.resize(n);
      return buffer;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

// Answers one client: the method choice `method`, then (for method 0) `reply` to the UDP
// ASSOCIATE request; keeps the connection open until dropped.
class ScriptedSocks5Server {
 public:
  ScriptedSocks5Server(std::uint8_t method, std::vector<std::uint8_t> reply)
      : acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
    // The acceptor is already listening when the thread starts, so endpoint() is valid at once and
    // an early client waits in the backlog.
    thread_ = std::thread([this, method, reply = std::move(reply)] {
      boost::system::error_code ec;
      acceptor_.accept(peer_, ec);
      if (ec) return;
      // The sizes fix what the client may send: a greeting that offers exactly one method
      // (version, count, method) and a request with an IPv4 address (4 + 4 + 2 bytes). With two
      // methods offered, the fourth greeting byte would be read as the start of the request.
      std::vector<std::uint8_t> greeting(3), request(10);
      boost::asio::read(peer_, boost::asio::buffer(greeting), ec);
      const std::vector<std::uint8_t> choice{0x05, method};
      boost::asio::write(peer_, boost::asio::buffer(choice), ec);
      if (method != 0) return;
      boost::asio::read(peer_, boost::asio::buffer(request), ec);
      boost::asio::write(peer_, boost::asio::buffer(reply), ec);
    });
  }
  ~ScriptedSocks5Server() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  boost::asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  // A member rather than a local of the thread, so the connection outlasts the script; a SOCKS5
  // UDP association ends with its TCP connection.
  boost::asio::ip::tcp::socket peer_{io_};
  std::thread thread_;
};

}  // namespace kelvra::test
