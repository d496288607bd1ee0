// The version 2 data stream. Records from the server are first offered to the TLS
// session left over from the handshake: what it accepts (tickets and other records of
// the camouflage server) is consumed; from the first record it refuses on, every
// record body is data. The first record the client writes carries the 8-byte tag of
// the handshake.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/common/layered_stream.hpp"
#include "core/tls/ssl_session.hpp"

namespace kelvra::shadowtls {

class ShadowTlsV2Stream final : public LayeredStream<> {
 public:
  ShadowTlsV2Stream(StreamPtr tcp, tls::SslClientSession session, std::array<std::uint8_t, 8> first_record_tag);

  // Records with no data are skipped; the stream ending gives "unexpected eof".
  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  // One record of at most 16384 data bytes per call.
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;
  // Nothing is held back. Shutting down ends the TCP sending direction; nothing is sent on
  // the TLS level.
  boost::asio::awaitable<Status> flush() override { co_return Status{}; }

 private:
  // True when the session took the record without complaint.
  bool session_accepts(std::span<const std::uint8_t> record);

  std::optional<tls::SslClientSession> session_;
  std::array<std::uint8_t, 8> first_record_tag_;
  bool first_record_ = true;
  std::vector<std::uint8_t> body_;
  std::size_t drained_ = 0;
  std::vector<std::uint8_t> record_;  // a server record as offered to the session
  std::vector<std::uint8_t> write_buffer_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace kelvra::shadowtls
