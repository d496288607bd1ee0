// A small HTTPS client for one POST at a time.
//
// Every request makes its own connection and drops it afterwards. The server's
// certificate chain and host name are always verified by the context it is given.
// The system proxy settings (https_proxy, no_proxy) are read for every request; a
// request that does not use a proxy leaves through the TCP connector it is given,
// which for the engine is its direct, interface-bound path.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "core/common/error.hpp"

namespace kelvra::account {

// Opens a TCP connection to a host name or address and port.
using TcpConnector =
    std::function<boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>>(std::string host, std::uint16_t port)>;

// Resolves the host and connects to the first address that answers, with no socket
// options: the connector for tests and for programs without an engine.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_tcp_plain(std::string host, std::uint16_t port);

// Where a request failed. The error's text describes the failure.
enum class HttpsErrorKind : std::uint8_t {
  BeforeHead,  // address, proxy, connect, TLS, send, or the answer's head (time-outs included)
  Body,        // reading the answer's body (time-outs included)
};

struct HttpsAnswer {
  unsigned status = 0;
  std::string body;
};

class HttpsClient {
 public:
  // `tls` must verify peers (see account_tls.hpp).
  HttpsClient(std::shared_ptr<boost::asio::ssl::context> tls, TcpConnector connect);

  // POSTs `body` to `url` with no headers but Host, Content-Length and
  // Connection. `time_limit` bounds everything from the name lookup of the connect to
  // the end of the answer's body, even a step that ignores cancellation (it is left
  // to end in the background). Cancelling the call ends it at once. Answers of any status are returned; the body is
  // read only for a 2xx status (an error status is the outcome, whatever follows it).
  boost::asio::awaitable<Result<HttpsAnswer>> post(std::string url, std::string body,
                                                   std::chrono::milliseconds time_limit) const;

  // Upper bound of an answer body; a longer one fails as a body error.
  static constexpr std::size_t max_body_bytes = 1 << 20;

 private:
  std::shared_ptr<boost::asio::ssl::context> tls_;
  TcpConnector connect_;
};

}  // namespace kelvra::account
