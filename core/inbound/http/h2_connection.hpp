// HTTP/2 client connections to https origins that chose "h2".
//
// One driving task per connection reads, writes and pings; requests are multiplexed as
// streams over it. While at least one request is in flight a ping goes out every
// interval, and a ping not acknowledged within the time-out closes the connection.
// Request and response bodies stream with HTTP/2 flow control: response data is
// acknowledged to the origin only as the caller reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/stream.hpp"

namespace kelvra::http {

struct H2Timing {
  std::chrono::milliseconds ping_interval{15000};
  std::chrono::milliseconds ping_timeout{20000};
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct H2RequestHead {
  std::string method;
  std::string scheme;
  std::string authority;
  std::string path;
  HeaderList fields;  // regular fields; names are sent in lower case
  bool has_body = false;
};

struct H2ResponseHead {
  unsigned status = 0;
  HeaderList fields;  // lower-case names, no pseudo-headers
};

class H2Session;
struct H2StreamState;

// One request on an HTTP/2 connection. Dropping it before the response has ended
// resets the stream.
class H2Exchange {
 public:
  H2Exchange(std::shared_ptr<H2Session> session, std::shared_ptr<H2StreamState> state);
  ~H2Exchange();
  H2Exchange(const H2Exchange&) = delete;
  H2Exchange& operator=(const H2Exchange&) = delete;

  // Sends the next piece of the request body (`last` ends it); returns once the piece
  // has been handed to the connection.
  boost::asio::awaitable<Status> write_body(std::span<const std::uint8_t> data, bool last);
  // The final response head (informational ones are skipped).
  boost::asio::awaitable<Result<H2ResponseHead>> read_head();
  // The next piece of the response body; 0 at its end.
  boost::asio::awaitable<Result<std::size_t>> read_body(std::span<std::uint8_t> buf);

 private:
  std::shared_ptr<H2Session> session_;
  std::shared_ptr<H2StreamState> state_;
};

// The pool's handle on one HTTP/2 connection. Copies share the connection; when the
// last copy is gone, the connection ends once no request is in flight.
class H2Client {
 public:
  // Starts the driving task over `transport`, a TLS stream that negotiated "h2".
  static Result<std::shared_ptr<H2Client>> start(StreamPtr transport, H2Timing timing);
  ~H2Client();
  H2Client(const H2Client&) = delete;
  H2Client& operator=(const H2Client&) = delete;

  // True once the connection has ended or the origin has announced that it goes away.
  bool closed() const;

  // Opens a stream for `head`; fails with "connection was not ready" when the
  // connection cannot take it.
  boost::asio::awaitable<Result<std::unique_ptr<H2Exchange>>> submit(H2RequestHead head);

 private:
  explicit H2Client(std::shared_ptr<H2Session> session) : session_(std::move(session)) {}
  std::shared_ptr<H2Session> session_;
};

}  // namespace kelvra::http
