// An AnyTLS stream: one proxied connection as data frames on stream 1 of a TLS
// session, the first packets padded by the connection's padding scheme.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "core/common/layered_stream.hpp"
#include "core/outbound/anytls/padding.hpp"

namespace kelvra::anytls {

// Shutting down is the TLS stream's: close_notify once, then the end of the TCP sending
// direction; no close frame.
class AnyTlsStream final : public LayeredStream<> {
 public:
  // `tls` has carried packets 0 and 1 already; the next write is packet 2.
  AnyTlsStream(StreamPtr tls, std::shared_ptr<const PaddingScheme> scheme);

  // Data of the server's data frames; frames without data are skipped. A close or
  // alert frame, or the end of the TLS stream, fails with "failed to read data from
  // inner stream". A pushed padding scheme replaces the process-wide one.
  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  // One packet of one data frame (at most 65535 bytes of `buf`), padded while the
  // scheme says so, with a heartbeat reply behind it when one is due and the packet is
  // not padded.
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;

 private:
  std::shared_ptr<const PaddingScheme> scheme_;
  std::atomic<std::uint32_t> packet_counter_{2};
  std::atomic<bool> heartbeat_due_{false};
  std::vector<std::uint8_t> frame_out_;
  std::vector<std::uint8_t> frames_in_;  // received bytes not parsed yet, from `parsed_` on
  std::size_t parsed_ = 0;
  std::vector<std::uint8_t> data_;
  std::size_t data_pos_ = 0;
};

}  // namespace kelvra::anytls
