#include "core/outbound/shadowsocks/tcprelay/ss_client_stream.hpp"

#include <cstring>

#include "core/crypto/random.hpp"
#include "core/outbound/shadowsocks/tcprelay/aead_codec.hpp"
#include "core/outbound/shadowsocks/tcprelay/plain_codec.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_codec.hpp"
#include "core/outbound/shadowsocks/tcprelay/stream_cipher_codec.hpp"

namespace kelvra {

namespace asio = boost::asio;

Result<SsCodecs> make_ss_codecs(const SsServerConfig& config) {
  const SsMethodInfo& info = method_info(config.method);
  std::vector<std::uint8_t> local_iv(info.iv_size);
  crypto::random_bytes(local_iv);

  switch (info.family) {
    case SsMethodFamily::None:
      return SsCodecs{std::make_unique<PlainWriter>(), std::make_unique<PlainReader>()};
    case SsMethodFamily::Stream: {
      const auto algorithm = std::get<crypto::StreamCipherAlgorithm>(info.cipher);
      auto cipher = crypto::make_stream_cipher(algorithm, config.key, local_iv, crypto::CipherDirection::Encrypt);
      if (!cipher) return fail(std::move(cipher.error()));
      return SsCodecs{std::make_unique<StreamCipherWriter>(std::move(*cipher), std::move(local_iv)),
                      std::make_unique<StreamCipherReader>(algorithm, config.key, info.iv_size)};
    }
    case SsMethodFamily::Aead: {
      const auto algorithm = std::get<crypto::AeadAlgorithm>(info.cipher);
      auto writer = AeadChunkWriter::create(algorithm, config.key, std::move(local_iv));
      if (!writer) return fail(std::move(writer.error()));
      return SsCodecs{std::move(*writer), std::make_unique<AeadChunkReader>(algorithm, config.key, info.iv_size)};
    }
    case SsMethodFamily::Aead2022:
      // The 2022 edition brings its own writer and reader.
      return make_ss2022_codecs(config, std::move(local_iv));
  }
  return fail(io_other("method not supported: " + std::string(info.name)));
}

SsClientStream::SsClientStream(StreamPtr inner, SsMethod method, SsCodecs codecs, Address destination)
    : inner_(std::move(inner)),
      method_(method),
      codecs_(std::move(codecs)),
      pending_destination_(std::move(destination)) {
  const std::size_t unit = codecs_.reader->max_unit_size();
  // Room for two units, so one large read usually brings a whole chunk and more.
  wire_in_.resize(2 * unit);
  wire_out_.reserve(ss_relay_buffer_size(method_) + 64);
}

asio::awaitable<Status> SsClientStream::send_wire() {
  std::span<const std::uint8_t> rest = wire_out_;
  while (!rest.empty()) {
    auto n = co_await inner_->write_some(rest);
    if (!n) co_return fail(std::move(n.error()));
    if (*n == 0) co_return fail(ss_unexpected_eof());
    rest = rest.subspan(*n);
  }
  wire_out_.clear();
  co_return Status{};
}

asio::awaitable<Result<std::size_t>> SsClientStream::write_some(std::span<const std::uint8_t> buf) {
  wire_out_.clear();
  std::size_t taken = 0;
  if (pending_destination_) {
    if (auto encoded = codecs_.writer->encode_request(*pending_destination_, buf, wire_out_); !encoded)
      co_return fail(std::move(encoded.error()));
    pending_destination_.reset();
    taken = buf.size();
  } else {
    taken = codecs_.writer->encode(buf, wire_out_);
  }
  if (auto sent = co_await send_wire(); !sent) co_return fail(std::move(sent.error()));
  co_return taken;
}

asio::awaitable<Result<std::size_t>> SsClientStream::read_some(std::span<std::uint8_t> buf) {
  while (true) {
    if (plain_left_ > 0) {
      const std::size_t n = std::min(plain_left_, buf.size());
      std::memcpy(buf.data(), wire_in_.data() + plain_at_, n);
      plain_at_ += n;
      plain_left_ -= n;
      co_return n;
    }
    if (in_begin_ < in_end_) {
      auto decoded = codecs_.reader->decode(std::span(wire_in_).subspan(in_begin_, in_end_ - in_begin_));
      if (!decoded) co_return fail(std::move(decoded.error()));
      if (decoded->consumed > 0) {
        plain_at_ = static_cast<std::size_t>(decoded->plaintext.data() - wire_in_.data());
        plain_left_ = decoded->plaintext.size();
        in_begin_ += decoded->consumed;
        continue;
      }
    }
    // More bytes are needed: keep the undecoded rest at the front and read behind it.
    if (in_begin_ > 0) {
      std::memmove(wire_in_.data(), wire_in_.data() + in_begin_, in_end_ - in_begin_);
      in_end_ -= in_begin_;
      in_begin_ = 0;
    }
    auto n = co_await inner_->read_some(std::span(wire_in_).subspan(in_end_));
    if (!n) co_return fail(std::move(n.error()));
    if (*n == 0) {
      if (auto end = codecs_.reader->on_end_of_stream(in_end_ - in_begin_); !end)
        co_return fail(std::move(end.error()));
      co_return 0;
    }
    in_end_ += *n;
  }
}

asio::awaitable<Status> SsClientStream::flush() { co_return co_await inner_->flush(); }

asio::awaitable<Status> SsClientStream::shutdown() { co_return co_await inner_->shutdown(); }

Result<asio::ip::tcp::endpoint> SsClientStream::local_endpoint() const { return inner_->local_endpoint(); }

std::size_t SsClientStream::relay_buffer_size() const { return ss_relay_buffer_size(method_); }

Result<StreamPtr> new_ss_client_stream(StreamPtr inner, const SsServerConfig& config, Address destination) {
  auto codecs = make_ss_codecs(config);
  if (!codecs) return fail(std::move(codecs.error()));
  return std::make_unique<SsClientStream>(std::move(inner), config.method, std::move(*codecs),
                                          std::move(destination));
}

}  // namespace kelvra
