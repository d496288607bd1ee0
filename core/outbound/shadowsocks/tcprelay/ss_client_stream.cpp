/*
 * Frames plaintext for an inner stream and unframes what comes back, with a codec pair chosen by
 * the method's family. A write encodes into a pooled buffer and sends all of it; the first one
 * also carries the destination. A read has two stages: fill() receives until there is something to
 * hand over, then hand_out() opens payloads, straight into the caller's buffer where they fit.
 * Both stages share one receive buffer, in which one range marks undecoded wire bytes and another
 * marks plaintext opened in place.
 */
#include "core/outbound/shadowsocks/tcprelay/ss_client_stream.hpp"

#include <algorithm>
#include <cstring>

#include "core/crypto/random.hpp"
#include "core/outbound/shadowsocks/tcprelay/aead_codec.hpp"
#include "core/outbound/shadowsocks/tcprelay/plain_codec.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_codec.hpp"
#include "core/outbound/shadowsocks/tcprelay/stream_cipher_codec.hpp"

namespace kelvra::shadowsocks {

namespace asio = boost::asio;

Result<Codecs> make_codecs(const outbound::SsServerConfig& config) {
  const SsMethodInfo& info = method_info(config.method);
  std::vector<std::uint8_t> local_iv(info.iv_size);
  crypto::public_random_bytes(local_iv);  // sent in the clear first thing

  switch (info.family) {
    case SsMethodFamily::None: return Codecs{std::make_unique<PlainWriter>(), std::make_unique<PlainReader>()};
    case SsMethodFamily::Stream: {
      const auto algorithm = std::get<crypto::StreamCipherAlgorithm>(info.cipher);
      // Must come before the writer is built, which takes local_iv over.
      auto cipher = crypto::make_stream_cipher(algorithm, config.key, local_iv, crypto::CipherDirection::Encrypt);
      if (!cipher) return fail(std::move(cipher.error()));
      return Codecs{std::make_unique<StreamCipherWriter>(std::move(*cipher), std::move(local_iv)),
                    std::make_unique<StreamCipherReader>(algorithm, config.key, info.iv_size)};
    }
    case SsMethodFamily::Aead: {
      const auto algorithm = std::get<crypto::AeadAlgorithm>(info.cipher);
      auto writer = AeadChunkWriter::create(algorithm, config.key, std::move(local_iv));
      if (!writer) return fail(std::move(writer.error()));
      return Codecs{std::move(*writer), std::make_unique<AeadChunkReader>(algorithm, config.key, info.iv_size)};
    }
    case SsMethodFamily::Aead2022:
      // The 2022 edition brings its own writer and reader.
      return make_ss2022_codecs(config, std::move(local_iv));
  }
  // Each case returns, so only a family value outside them gets here.
  return fail(io_other("method not supported: " + std::string(info.name)));
}

namespace {

// Gives wait_readable(), which is not a coroutine itself, something to return when there is
// nothing to wait for.
asio::awaitable<Status> ready_now() { co_return Status{}; }

// What one read of the inner stream may take.
constexpr std::size_t kWireReadSize = 64 * 1024;
// Room enough in one send buffer for the framing of kWriteLimit bytes of plaintext.
constexpr std::size_t kWireWriteReserve = kWriteLimit + 4096;

}  // namespace

// The receive buffer holds one largest unit plus a full read, so an incomplete unit at the front
// still leaves room for a read. For 2022 methods that is 65551 + 65536 = 131087 bytes. The size is
// asked of the member because the parameter has been moved from.
ClientStream::ClientStream(StreamPtr inner, SsMethod method, Codecs codecs, Address destination)
    : LayeredStream(std::move(inner)),
      method_(method),
      codecs_(std::move(codecs)),
      pending_destination_(std::move(destination)),
      wire_in_size_(codecs_.reader->max_unit_size() + kWireReadSize) {}

asio::awaitable<Result<std::size_t>> ClientStream::write_some(std::span<const std::uint8_t> buf) {
  PooledBuffer lease = PooledBuffer::take(BufferUse::Append);
  std::vector<std::uint8_t>& wire = lease.bytes();
  wire.clear();
  wire.reserve(kWireWriteReserve);
  std::size_t taken = 0;
  if (pending_destination_) {
    if (auto encoded = codecs_.writer->encode_request(*pending_destination_, buf, wire); !encoded)
      co_return fail(std::move(encoded.error()));
    // Cleared as soon as it is encoded, before sending, so a failed send does not lead to a second
    // request header.
    pending_destination_.reset();
    // The first write takes all of `buf`, without the kWriteLimit cap that later writes have.
    taken = buf.size();
  } else {
    const std::span<const std::uint8_t> plain = buf.first(std::min(buf.size(), kWriteLimit));
    while (taken < plain.size()) taken += codecs_.writer->encode(plain.subspan(taken), wire);
  }
  std::span<const std::uint8_t> rest = wire;
  // The codec has already moved on past these bytes, so they must all go out before the call
  // returns.
  while (!rest.empty()) {
    auto n = co_await inner_->write_some(rest);
    if (!n) co_return fail(std::move(n.error()));
    // A write of nothing would otherwise keep this loop running forever.
    if (*n == 0) co_return fail(unexpected_eof());
    rest = rest.subspan(*n);
  }
  codecs_.writer->release_scratch();
  co_return taken;
}

// Opens buffered units until one yields plaintext. A result above 0 is the number of bytes written
// to `room`. With 0 the members tell the rest: plain_left_ is set if the plaintext lies in the
// wire buffer, payload_waiting_ if a payload needs more room, and neither if more wire bytes are
// needed.
Result<std::size_t> ClientStream::decode_buffered(std::span<std::uint8_t> room) {
  payload_waiting_ = 0;
  while (plain_left_ == 0 && in_begin_ < in_end_) {
    std::vector<std::uint8_t>& wire = wire_in_.bytes();
    auto decoded = codecs_.reader->decode_into(std::span(wire).subspan(in_begin_, in_end_ - in_begin_), room);
    if (!decoded) return fail(std::move(decoded.error()));
    if (decoded->consumed == 0) {
      payload_waiting_ = decoded->waiting;
      break;
    }
    in_begin_ += decoded->consumed;
    // Units such as salts and lengths are consumed but give no plaintext.
    if (decoded->plaintext.empty()) continue;
    // The address tells where the codec opened the payload: in the caller's room or in the wire
    // buffer.
    if (decoded->plaintext.data() == room.data()) return decoded->plaintext.size();
    plain_at_ = static_cast<std::size_t>(decoded->plaintext.data() - wire.data());
    plain_left_ = decoded->plaintext.size();
  }
  return 0;
}

// Call only with no opened plaintext left: the move to the front would overwrite it, and plain_at_
// is not adjusted.
asio::awaitable<Status> ClientStream::receive_more() {
  if (!wire_in_.held()) {
    wire_in_ = PooledBuffer::take();
    in_begin_ = in_end_ = 0;
  }
  std::vector<std::uint8_t>& wire = wire_in_.bytes();
  if (wire.size() < wire_in_size_) wire.resize(wire_in_size_);
  // Keep the undecoded rest (less than one unit) at the front and read behind it.
  if (in_begin_ > 0) {
    // With undecoded bytes at 100 to 130, the 30 bytes move to 0 and the next read starts at 30.
    // The ranges may overlap, hence memmove.
    std::memmove(wire.data(), wire.data() + in_begin_, in_end_ - in_begin_);
    in_end_ -= in_begin_;
    in_begin_ = 0;
  }
  auto n = co_await inner_->read_some(std::span(wire).subspan(in_end_, wire_in_size_ - in_end_));
  if (!n) co_return fail(std::move(n.error()));
  if (*n == 0) {
    // The codec judges by the leftover count whether the stream stopped inside a unit; at_end_ is
    // set only if it accepts the end.
    if (auto end = codecs_.reader->on_end_of_stream(in_end_ - in_begin_); !end) co_return fail(std::move(end.error()));
    at_end_ = true;
    co_return Status{};
  }
  in_end_ += *n;
  co_return Status{};
}

asio::awaitable<Status> ClientStream::fill() {
  while (plain_left_ == 0 && payload_waiting_ == 0 && !at_end_) {
    if (read_error_) {
      // Kept by an earlier read that had plaintext to return first; it is reported once and then
      // cleared.
      Error error = std::move(*read_error_);
      read_error_.reset();
      co_return fail(std::move(error));
    }
    // No room: salts and lengths are taken, a payload stays sealed for the caller's buffer.
    if (auto decoded = decode_buffered({}); !decoded) co_return fail(std::move(decoded.error()));
    if (plain_left_ > 0 || payload_waiting_ > 0) break;
    if (auto received = co_await receive_more(); !received) co_return received;
  }
  co_return Status{};
}

std::size_t ClientStream::copy_opened(std::span<std::uint8_t> buf) {
  const std::size_t n = std::min(plain_left_, buf.size());
  std::memcpy(buf.data(), wire_in_.bytes().data() + plain_at_, n);
  plain_at_ += n;
  plain_left_ -= n;
  return n;
}

// Fills `buf` from as many buffered units as fit and never waits for the network, so one read can
// return several chunks.
std::size_t ClientStream::hand_out(std::span<std::uint8_t> buf) {
  std::size_t produced = 0;
  while (produced < buf.size()) {
    // Plaintext opened earlier precedes whatever is still sealed, so it goes out first.
    if (plain_left_ > 0) {
      produced += copy_opened(buf.subspan(produced));
      continue;
    }
    // A failure waits for the next read, after the plaintext before it.
    auto opened = decode_buffered(buf.subspan(produced));
    if (!opened) {
      read_error_ = std::move(opened.error());
      break;
    }
    if (*opened > 0) {
      produced += *opened;
      continue;
    }
    // The codec opened the payload in the wire buffer despite the room offered; the next round
    // copies it.
    if (plain_left_ > 0) continue;
    // A payload larger than the room left: the next read takes it whole, unless even the
    // caller's whole buffer is too small for it.
    if (payload_waiting_ == 0 || produced > 0) break;
    // With 5000 bytes waiting and a `buf` of 1000, the payload is opened inside the wire buffer
    // and goes out over five reads.
    auto in_place = codecs_.reader->decode(std::span(wire_in_.bytes()).subspan(in_begin_, in_end_ - in_begin_));
    if (!in_place) {
      read_error_ = std::move(in_place.error());
      break;
    }
    if (in_place->consumed == 0) break;
    // The payload now counts as opened plaintext, no longer as waiting.
    payload_waiting_ = 0;
    in_begin_ += in_place->consumed;
    plain_at_ = static_cast<std::size_t>(in_place->plaintext.data() - wire_in_.bytes().data());
    plain_left_ = in_place->plaintext.size();
  }
  return produced;
}

// The buffer may go back only when neither wire bytes nor plaintext remain in it. An idle
// connection then holds none, and receive_more() takes a new one.
void ClientStream::release_if_drained() {
  if (plain_left_ == 0 && payload_waiting_ == 0 && in_begin_ == in_end_ && wire_in_.held()) {
    wire_in_.release();
    in_begin_ = in_end_ = 0;
    codecs_.reader->release_scratch();
  }
}

asio::awaitable<Result<std::size_t>> ClientStream::read_some(std::span<std::uint8_t> buf) {
  if (auto filled = co_await fill(); !filled) co_return fail(std::move(filled.error()));
  const std::size_t produced = hand_out(buf);
  // An error found before any plaintext: report it now rather than a read of nothing.
  if (produced == 0 && read_error_) {
    Error error = std::move(*read_error_);
    read_error_.reset();
    co_return fail(std::move(error));
  }
  // Only after the copying, since the plaintext may have lain in this buffer. A result of 0 for a
  // non-empty `buf` then means the end of the stream.
  release_if_drained();
  co_return produced;
}

asio::awaitable<Status> ClientStream::wait_readable() {
  if (plain_left_ > 0 || payload_waiting_ > 0 || at_end_ || read_error_) return ready_now();
  // Nothing buffered: the inner stream's wait, holding no receive buffer (and no frame here).
  if (in_begin_ == in_end_) return inner_->wait_readable();
  // Bytes already taken from the inner stream would not make it readable again, so its wait could
  // miss them; fill() decodes them and receives more if needed.
  return fill();
}

asio::ip::tcp::socket* ClientStream::socket_to_watch() {
  // A socket cannot signal what is already buffered here. A waiting payload needs no test of its
  // own, as its sealed bytes still lie between in_begin_ and in_end_.
  if (plain_left_ > 0 || at_end_ || read_error_ || in_begin_ != in_end_) return nullptr;
  return inner_->socket_to_watch();
}

std::size_t ClientStream::relay_buffer_size() const { return ss_relay_buffer_size(method_); }

// A codec failure is returned at once, and `inner` is then destroyed with the call. On success
// nothing has been sent yet: the destination leaves with the first write.
Result<StreamPtr> new_ss_client_stream(StreamPtr inner, const outbound::SsServerConfig& config, Address destination) {
  auto codecs = make_codecs(config);
  if (!codecs) return fail(std::move(codecs.error()));
  return std::make_unique<ClientStream>(std::move(inner), config.method, std::move(*codecs), std::move(destination));
}

}  // namespace kelvra::shadowsocks
