// The client side of one shadowsocks TCP connection, over any inner stream
// (plain TCP, HTTP obfuscation, shadow-tls).
//
// The destination is not sent at once: it is sealed together with the first
// payload the caller writes. Reads decode the server's bytes in place in the
// stream's own buffer; one writer and one reader context live as long as the
// stream, so nothing is allocated per chunk.
#pragma once

#include <memory>
#include <vector>

#include "core/common/address.hpp"
#include "core/common/stream.hpp"
#include "core/outbound/outbound_settings.hpp"
#include "core/outbound/shadowsocks/tcprelay/codec.hpp"

namespace kelvra {

struct SsCodecs {
  std::unique_ptr<SsFrameWriter> writer;
  std::unique_ptr<SsFrameReader> reader;
};

// The writer and reader of the configuration's method, with a fresh local IV or salt.
Result<SsCodecs> make_ss_codecs(const SsServerConfig& config);

class SsClientStream final : public AsyncStream {
 public:
  SsClientStream(StreamPtr inner, SsMethod method, SsCodecs codecs, Address destination);

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  // The first write sends the request header and the whole of `buf`; later
  // writes take what one unit of the method's framing holds.
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;
  boost::asio::awaitable<Status> flush() override;
  // Ends the sending direction of the connection; nothing of the protocol is sent.
  boost::asio::awaitable<Status> shutdown() override;
  Result<boost::asio::ip::tcp::endpoint> local_endpoint() const override;
  std::size_t relay_buffer_size() const override;
  boost::asio::any_io_executor get_executor() override { return inner_->get_executor(); }

 private:
  boost::asio::awaitable<Status> send_wire();

  StreamPtr inner_;
  SsMethod method_;
  SsCodecs codecs_;
  std::optional<Address> pending_destination_;  // until the first write

  std::vector<std::uint8_t> wire_out_;  // reused for every write
  std::vector<std::uint8_t> wire_in_;   // fixed-size receive buffer
  std::size_t in_begin_ = 0;            // first undecoded byte
  std::size_t in_end_ = 0;              // end of received bytes
  std::size_t plain_at_ = 0;            // decoded plaintext not handed out yet
  std::size_t plain_left_ = 0;
};

// The shadowsocks stream for `config` to `destination` over `inner`.
Result<StreamPtr> new_ss_client_stream(StreamPtr inner, const SsServerConfig& config, Address destination);

}  // namespace kelvra
