// The version 3 data stream: every record is an application-data record whose body
// starts with a 4-byte HMAC tag chained over the direction's records.
#pragma once

#include <optional>
#include <vector>

#include "core/common/layered_stream.hpp"
#include "core/outbound/shadowtls/hmac_state.hpp"

namespace kelvra::shadowtls {

class ShadowTlsV3Stream final : public LayeredStream<> {
 public:
  ShadowTlsV3Stream(StreamPtr tcp, HmacState client_hmac, HmacState server_hmac,
                    std::optional<HmacState> handshake_hmac);

  // Application-data records only: records still tagged by the handshake chain are
  // skipped until the first one that is not; other record types are skipped; a record
  // with no data is skipped. A record failing the tag check gives "appdata verify
  // failed"; the stream ending gives "unexpected eof", never 0.
  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  // One record of at most 16384 data bytes per call.
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;
  // Nothing is held back. Shutting down ends the TCP sending direction; nothing is sent on
  // the TLS level.
  boost::asio::awaitable<Status> flush() override { co_return Status{}; }

 private:
  HmacState client_hmac_;
  HmacState server_hmac_;
  std::optional<HmacState> handshake_hmac_;
  std::vector<std::uint8_t> body_;
  std::size_t drained_ = 0;
  std::vector<std::uint8_t> write_buffer_;
};

// The tag check of one received body: version bytes 03 03 and a body of at least 4
// bytes, else false with the state untouched; otherwise the state absorbs body[4..]
// (and, when `chain`, then the tag) and the check holds when body[0..4] is the tag.
bool verify_frame_hmac(std::span<const std::uint8_t, 2> version, std::span<const std::uint8_t> body, HmacState& hmac,
                       bool chain);

}  // namespace kelvra::shadowtls
