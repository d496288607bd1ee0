// A time limit on the opening exchange of an accepted connection.
//
// While armed, the deadline shuts the socket down in both directions when it passes: a
// read waiting on the client, and every later one, then sees the end of the stream and
// the connection ends the ordinary way. A client that sends half a greeting or half a
// request head thus cannot keep its connection and buffers for ever.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace kelvra::net {

// The time a client of the local proxy servers has, from its connection (or from the
// first byte of a later request on a kept-alive HTTP connection), to send its whole
// greeting, request or request head.
inline constexpr auto kHandshakeLimit = std::chrono::seconds(10);

class HandshakeDeadline {
 public:
  // `socket` must outlive the deadline, and be served on the executor the socket has.
  explicit HandshakeDeadline(boost::asio::ip::tcp::socket& socket);
  ~HandshakeDeadline();
  HandshakeDeadline(const HandshakeDeadline&) = delete;
  HandshakeDeadline& operator=(const HandshakeDeadline&) = delete;

  // Starts (or restarts) the limit of `limit` from now.
  void arm(std::chrono::steady_clock::duration limit);
  // Stops the limit; the connection runs on without one.
  void disarm();
  // True once the limit has passed and shut the socket down.
  bool passed() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kelvra::net
