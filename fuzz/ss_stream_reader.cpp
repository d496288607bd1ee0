// Feeds server bytes to the shadowsocks readers (every stream and AEAD method),
// optionally behind the HTTP obfuscation layer. Garbage must give errors, never
// crashes; valid framing cut at any point must give data then a clean end or an error.
//
// Input: byte 0 picks the method, byte 1 the options (bit 0: obfuscation layer,
// bit 1: seal the rest as a valid server stream first, bits 2-7: read size), byte 2
// (with bit 1) where to cut the sealed stream; the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/common/stream.hpp"
#include "core/outbound/obfs/http_stream.hpp"
#include "core/outbound/server_link.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss_client_stream.hpp"

namespace {

namespace asio = boost::asio;
using namespace kelvra;

std::vector<std::uint8_t> seal_as_server(const outbound::SsServerConfig& config, std::span<const std::uint8_t> plain) {
  auto codecs = shadowsocks::make_codecs(config);
  std::vector<std::uint8_t> wire;
  while (!plain.empty()) plain = plain.subspan(codecs->writer->encode(plain, wire));
  return wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto method = static_cast<shadowsocks::SsMethod>(data[0] % 38);
  const bool obfs = data[1] & 1;
  const bool sealed = data[1] & 2;
  const std::size_t read_size = 1 + (data[1] >> 2) * 97;
  std::span<const std::uint8_t> payload(data + 3, size - 3);

  auto config =
      outbound::parse_ss_url("ss://" + std::string(shadowsocks::method_info(method).name) + ":fuzz@127.0.0.1:1");
  if (!config) return 0;

  std::vector<std::uint8_t> server_bytes(payload.begin(), payload.end());
  if (sealed) {
    server_bytes = seal_as_server(*config, payload);
    server_bytes.resize(server_bytes.size() * data[2] / 255);
  }
  if (obfs) {
    const std::string head = "HTTP/1.1 101 Switching Protocols\r\n\r\n";
    server_bytes.insert(server_bytes.begin(), head.begin(), head.end());
  }

  asio::io_context io;
  StreamPtr inner = std::make_unique<MemoryStream>(io.get_executor(), server_bytes);
  if (obfs)
    inner = std::make_unique<obfs::ObfsHttpStream>(std::move(inner), outbound::ObfsOptions{"/", "fuzz.example"});
  const Address destination = SocketAddress{asio::ip::make_address("127.0.0.1"), 80};
  auto stream = shadowsocks::new_ss_client_stream(std::move(inner), *config, destination);
  if (!stream) return 0;

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        std::vector<std::uint8_t> buf(read_size);
        std::size_t total = 0;
        while (true) {
          auto n = co_await (*stream)->read_some(buf);
          if (!n || *n == 0) break;
          total += *n;
          if (total > (1u << 22)) __builtin_trap();  // a reader must never hand out more than it got
        }
      },
      asio::detached);
  io.run();
  return 0;
}
