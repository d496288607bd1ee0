// The client side of one shadowsocks TCP connection, over any inner stream
// (plain TCP, HTTP obfuscation, shadow-tls).
//
// The destination is not sent at once: it is sealed together with the first
// payload the caller writes. A write seals all it takes (several chunks) into one
// wire write. Reads take large blocks of the server's bytes and open every whole
// unit that fits straight into the caller's buffer; a unit larger than the room left
// waits for the next read, or (when the caller's whole buffer is smaller) is opened in
// place and handed out over several reads.
// Wire buffers are borrowed from the thread's pool: the receive buffer only while
// it holds bytes not handed out, the send buffer for one write; one writer and one
// reader context live as long as the stream, so nothing is allocated per chunk.
#pragma once

#include <memory>
#include <vector>

#include "core/common/address.hpp"
#include "core/common/buffer_pool.hpp"
#include "core/common/layered_stream.hpp"
#include "core/outbound/outbound_settings.hpp"
#include "core/outbound/shadowsocks/tcprelay/codec.hpp"

namespace kelvra::shadowsocks {

struct Codecs {
  std::unique_ptr<FrameWriter> writer;
  std::unique_ptr<FrameReader> reader;
};

// The writer and reader of the configuration's method, with a fresh local IV or salt.
Result<Codecs> make_codecs(const outbound::SsServerConfig& config);

// Shutting down ends the sending direction of the connection below; nothing of the
// protocol is sent.
class ClientStream final : public LayeredStream<> {
 public:
  ClientStream(StreamPtr inner, SsMethod method, Codecs codecs, Address destination);

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  // The first write sends the request header and the whole of `buf`; later
  // writes take up to kWriteLimit bytes.
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;
  // Ready once decoded plaintext, the end of the stream or an error is at hand.
  boost::asio::awaitable<Status> wait_readable() override;
  // The inner stream's socket while nothing is buffered.
  boost::asio::ip::tcp::socket* socket_to_watch() override;
  std::size_t relay_buffer_size() const override;

 private:
  // Decodes buffered wire bytes until plaintext is ready, a payload waits or more bytes
  // are needed. A payload that fits `room` is opened there: returns its size.
  Result<std::size_t> decode_buffered(std::span<std::uint8_t> room);
  // Reads more wire bytes behind the undecoded ones; notes a clean end of the stream.
  boost::asio::awaitable<Status> receive_more();
  // Brings plaintext (or a whole payload), the end of the stream or an error.
  boost::asio::awaitable<Status> fill();
  // Fills `buf` with ready plaintext, opening further units into it while there is room.
  std::size_t hand_out(std::span<std::uint8_t> buf);
  // Copies plaintext opened in place into `buf`.
  std::size_t copy_opened(std::span<std::uint8_t> buf);
  void release_if_drained();

  SsMethod method_;
  Codecs codecs_;
  std::optional<Address> pending_destination_;  // until the first write
  std::size_t wire_in_size_;                    // room for a whole unit and one large read

  PooledBuffer wire_in_;      // held while it has bytes not handed out
  std::size_t in_begin_ = 0;  // first undecoded byte
  std::size_t in_end_ = 0;    // end of received bytes
  std::size_t plain_at_ = 0;  // decoded plaintext not handed out yet
  std::size_t plain_left_ = 0;
  std::size_t payload_waiting_ = 0;  // a whole payload of this size is buffered, not opened
  bool at_end_ = false;              // the server ended the stream cleanly
  std::optional<Error> read_error_;  // found while plaintext was still handed out
};

// The most plaintext one write takes.
inline constexpr std::size_t kWriteLimit = 64 * 1024;

// The shadowsocks stream for `config` to `destination` over `inner`.
Result<StreamPtr> new_ss_client_stream(StreamPtr inner, const outbound::SsServerConfig& config, Address destination);

}  // namespace kelvra::shadowsocks
