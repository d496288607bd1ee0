// Feeds arbitrary bytes to the SOCKS5 address readers: the in-memory decoder and the
// stream readers must agree, never crash, and a decoded address must survive a round
// trip through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/common/address.hpp"
#include "core/common/stream.hpp"

namespace {

using namespace kelvra;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  ByteReader reader{bytes};
  auto decoded = decode_address(reader);
  check(reader.position <= size);
  if (decoded) {
    std::vector<std::uint8_t> written;
    check(write_address(*decoded, written).has_value());
    check(written.size() == serialized_length(*decoded));
    ByteReader again{written};
    auto reread = decode_address(again);
    check(reread && *reread == *decoded && again.position == written.size());
    (void)to_string(*decoded);
  }

  static boost::asio::io_context context;
  std::optional<Result<Address>> streamed;
  std::optional<Result<UdpRequestHeader>> header;
  boost::asio::co_spawn(
      context,
      [&]() -> boost::asio::awaitable<void> {
        MemoryStream stream(context.get_executor(), bytes);
        streamed = co_await read_address(stream);
        MemoryStream datagram(context.get_executor(), bytes);
        header = co_await read_udp_request_header(datagram);
      },
      boost::asio::detached);
  context.restart();
  context.run();
  check(streamed.has_value() && header.has_value());
  // The stream reader accepts exactly what the memory decoder accepts.
  check(streamed->has_value() == decoded.has_value());
  if (decoded) check(**streamed == *decoded);
  return 0;
}
