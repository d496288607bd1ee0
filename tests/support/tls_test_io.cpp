#include "tests/support/tls_test_io.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>

namespace kelvra::test {

boost::asio::awaitable<Result<StreamPtr>> connect_loopback(std::uint16_t port) {
  namespace asio = boost::asio;
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  co_return std::make_unique<TcpStream>(std::move(socket));
}

}  // namespace kelvra::test
