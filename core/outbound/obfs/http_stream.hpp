// HTTP obfuscation: the connection begins like a WebSocket upgrade request whose
// body is the first write, and the server's response head is dropped before the
// bytes that follow it. After that, bytes pass unchanged both ways.
#pragma once

#include <string>
#include <vector>

#include "core/common/layered_stream.hpp"
#include "core/outbound/outbound_settings.hpp"

namespace kelvra::obfs {

// The product token of the request's User-Agent line.
inline constexpr std::string_view kUserAgentProduct = "curl";

class ObfsHttpStream final : public LayeredStream<> {
 public:
  // Prepares the head up to the key; nothing is sent or awaited.
  ObfsHttpStream(StreamPtr inner, const outbound::ObfsOptions& options);

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;

  // The prepared start of the request head, for inspection.
  const std::string& head_prefix() const { return head_prefix_; }

 private:
  boost::asio::awaitable<Result<std::size_t>> read_response_head(std::span<std::uint8_t> buf);

  std::string head_prefix_;
  bool request_sent_ = false;

  enum class ReadState { ReadingHead, Leftover, Passthrough };
  ReadState read_state_ = ReadState::ReadingHead;
  std::vector<std::uint8_t> response_;  // the head as it arrives, then the bytes after it
  std::size_t response_size_ = 0;
  std::size_t leftover_at_ = 0;
};

}  // namespace kelvra::obfs
