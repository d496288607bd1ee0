/*
 * Adapts the 2022 writer and reader, which do no I/O, to the frame interfaces that the client
 * stream drives. The factory builds both halves around one local salt: the writer sends it, and
 * the frame reader keeps it to compare with the salt the server echoes. Wire bytes are decoded one
 * whole step at a time, and a result that consumed nothing asks the caller for more bytes or more
 * room.
 */
#include "core/outbound/shadowsocks/tcprelay/ss2022_codec.hpp"

#include <algorithm>

#include "core/outbound/shadowsocks/tcprelay/ss2022_error.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_reader.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss2022_writer.hpp"

namespace kelvra::shadowsocks {
namespace {

class Ss2022FrameWriter final : public FrameWriter {
 public:
  explicit Ss2022FrameWriter(Ss2022TcpWriter writer) : writer_(std::move(writer)) {}

  std::size_t encode(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& wire) override {
    return writer_.seal_chunk(plain, wire);
  }

  Status encode_request(const Address& destination, std::span<const std::uint8_t> first_payload,
                        std::vector<std::uint8_t>& wire) override {
    auto header = build_ss2022_request_header(destination, first_payload);
    if (!header) return fail(std::move(header.error()));
    // The header holds at least its padding length, so the loop runs at least once. One over
    // 0xFFFF bytes is split: 70000 bytes leave as chunks of 65535 and 4465.
    std::span<const std::uint8_t> rest(*header);
    while (!rest.empty()) rest = rest.subspan(writer_.seal_chunk(rest, wire));
    return {};
  }

 private:
  Ss2022TcpWriter writer_;
};

class Ss2022FrameReader final : public FrameReader {
 public:
  Ss2022FrameReader(Ss2022TcpReader reader, std::vector<std::uint8_t> local_salt)
      : reader_(std::move(reader)), local_salt_(std::move(local_salt)) {}

  Result<SsDecoded> decode(std::span<std::uint8_t> wire) override {
    const std::size_t want = reader_.wanted();
    if (wire.size() < want) return SsDecoded{};
    auto plain = reader_.process(wire.first(want));
    if (!plain) return fail(std::move(plain.error()));
    // Checked before the result is returned, so a wrong salt gives an error in place of the first
    // plaintext.
    if (auto salt = check_salt(); !salt) return fail(std::move(salt.error()));
    return SsDecoded{want, *plain};
  }

  Result<SsDecoded> decode_into(std::span<std::uint8_t> wire, std::span<std::uint8_t> room) override {
    if (!reader_.expects_data()) return decode(wire);
    const std::size_t want = reader_.wanted();
    if (wire.size() < want) return SsDecoded{};
    const std::size_t n = want - crypto::kAeadTagSize;
    // The chunk stays sealed and the reader does not advance, so the caller can try again with
    // more room or open it in place through decode().
    if (room.size() < n) return SsDecoded{.waiting = n};
    auto plain = reader_.process_data_into(wire.first(want), room.first(n));
    if (!plain) return fail(std::move(plain.error()));
    if (auto salt = check_salt(); !salt) return fail(std::move(salt.error()));
    return SsDecoded{want, *plain};
  }

  std::size_t max_unit_size() const override {
    // The data chunk is the larger one: 65535 + 16 bytes against a header of 59 or 91.
    return std::max(reader_.header_size(), kSs2022MaxChunk + crypto::kAeadTagSize);
  }

  Status on_end_of_stream(std::size_t buffered) const override {
    // After an opened length the reader is not at a boundary: a chunk is still owed, so an end is
    // early even with nothing buffered.
    if (buffered == 0 && reader_.at_boundary()) return {};
    if (reader_.expects_header()) return fail(ss2022_header_too_short(reader_.header_size(), buffered));
    return fail(early_eof());
  }

 private:
  // Once the first chunk is open: the server must have echoed our salt.
  Status check_salt() {
    if (!salt_verified_ && reader_.data_chunks() > 0) {
      if (!std::ranges::equal(reader_.request_salt(), local_salt_))
        return fail(ss2022_tcp_error(Ss2022TcpErrorKind::UnmatchedSalt));
      salt_verified_ = true;
    }
    return {};
  }

  Ss2022TcpReader reader_;
  std::vector<std::uint8_t> local_salt_;
  bool salt_verified_ = false;
};

}  // namespace

Result<Codecs> make_ss2022_codecs(const outbound::SsServerConfig& config, std::vector<std::uint8_t> local_salt,
                                  UnixClock clock) {
  static const outbound::IdentityKeys kNone;
  const outbound::IdentityKeys& identity_keys = config.identity_keys ? *config.identity_keys : kNone;
  // The writer copies the salt and the clock; both are moved into the reader's side only
  // afterwards.
  auto writer = Ss2022TcpWriter::create(config.method, config.key, identity_keys, local_salt, clock);
  if (!writer) return fail(std::move(writer.error()));
  auto reader = Ss2022TcpReader::create(config.method, config.key, std::move(clock));
  if (!reader) return fail(std::move(reader.error()));
  return Codecs{std::make_unique<Ss2022FrameWriter>(std::move(*writer)),
                std::make_unique<Ss2022FrameReader>(std::move(*reader), std::move(local_salt))};
}

}  // namespace kelvra::shadowsocks
