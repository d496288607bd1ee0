// Feeds arbitrary bytes, as if sent by a server, to the readers of the TLS layers: the
// TLS 1.3 client handshake, the shadow-tls version 3 handshake filter and data stream,
// and the AnyTLS frame reader. Each must end with a value (data or an error), never a
// crash, a hang or a read past its input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/common/stream.hpp"
#include "core/outbound/anytls/stream.hpp"
#include "core/outbound/shadowtls/v3_handshake_stream.hpp"
#include "core/outbound/shadowtls/v3_stream.hpp"
#include "core/tls/tls13_client.hpp"

namespace {

using namespace kelvra;
namespace asio = boost::asio;

// Reads from the fuzz input, takes and drops every write.
class InputStream final : public AsyncStream {
 public:
  InputStream(asio::any_io_executor ex, std::span<const std::uint8_t> in) : ex_(std::move(ex)), in_(in) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    std::size_t n = std::min(buf.size(), in_.size() - pos_);
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buf.begin());
    pos_ += n;
    co_return n;
  }
  asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override { co_return buf.size(); }
  asio::awaitable<Status> flush() override { co_return Status{}; }
  asio::awaitable<Status> shutdown() override { co_return Status{}; }
  Result<asio::ip::tcp::endpoint> local_endpoint() const override { return asio::ip::tcp::endpoint{}; }
  asio::any_io_executor get_executor() override { return ex_; }

 private:
  asio::any_io_executor ex_;
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

asio::awaitable<void> drain(AsyncStream& stream) {
  std::array<std::uint8_t, 512> buf;
  for (int i = 0; i < 100000; ++i) {
    auto n = co_await stream.read_some(buf);
    if (!n || *n == 0) co_return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  asio::io_context io;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        InputStream transport(io.get_executor(), bytes);
        tls::Tls13ClientOptions options{*tls::parse_server_name("fuzz.test"), {"h2"}, {}};
        (void)co_await tls::tls13_handshake(transport, options);

        shadowtls::V3HandshakeStream filter(std::make_unique<InputStream>(io.get_executor(), bytes), "pw");
        co_await drain(filter);

        const std::uint8_t c = 'C', s = 'S';
        shadowtls::ShadowTlsV3Stream v3(std::make_unique<InputStream>(io.get_executor(), bytes),
                                        shadowtls::HmacState("pw", {}, std::span(&c, 1)),
                                        shadowtls::HmacState("pw", {}, std::span(&s, 1)), shadowtls::HmacState("pw"));
        co_await drain(v3);

        anytls::AnyTlsStream any(std::make_unique<InputStream>(io.get_executor(), bytes), anytls::padding_factor());
        co_await drain(any);
      },
      asio::detached);
  io.run();
  return 0;
}
