#include "core/outbound/obfs/http_stream.hpp"

#include <algorithm>
#include <cstring>

#include "core/common/base64.hpp"
#include "core/crypto/random.hpp"

namespace kelvra::obfs {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kMaxResponseHead = 1023;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

ObfsHttpStream::ObfsHttpStream(StreamPtr inner, const outbound::ObfsOptions& options)
    : LayeredStream(std::move(inner)) {
  const std::uint32_t r1 = crypto::random_u32();
  const std::uint32_t r2 = crypto::random_u32();
  head_prefix_.reserve(256);
  head_prefix_.append("GET ").append(options.path).append(" HTTP/1.1\r\nHost: ").append(options.host);
  head_prefix_.append("\r\nUser-Agent: ").append(kUserAgentProduct).append("/7.");
  head_prefix_.append(std::to_string(r1 % 51)).append(".").append(std::to_string(r2 % 2));
  head_prefix_.append("\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-Websocket-Key: ");
  response_.resize(kMaxResponseHead + 1);
}

asio::awaitable<Result<std::size_t>> ObfsHttpStream::write_some(std::span<const std::uint8_t> buf) {
  if (request_sent_) co_return co_await inner_->write_some(buf);

  std::uint8_t key[16];
  crypto::random_bytes(key);
  std::string request;
  request.reserve(head_prefix_.size() + 120 + buf.size());
  request.append(head_prefix_).append(base64_encode(key, Base64Alphabet::UrlSafe));
  request.append("\r\nContent-Length: ").append(std::to_string(buf.size())).append(kHeadEnd);
  request.append(reinterpret_cast<const char*>(buf.data()), buf.size());
  if (auto sent = co_await write_all(*inner_, {reinterpret_cast<const std::uint8_t*>(request.data()), request.size()});
      !sent)
    co_return fail(std::move(sent.error()));
  request_sent_ = true;
  co_return buf.size();
}

asio::awaitable<Result<std::size_t>> ObfsHttpStream::read_response_head(std::span<std::uint8_t> buf) {
  while (true) {
    if (response_size_ > kMaxResponseHead) co_return fail(io_other("obfs response too large"));
    if (response_size_ == response_.size()) response_.resize(response_.size() + 64);
    auto n = co_await inner_->read_some(std::span(response_).subspan(response_size_));
    if (!n) co_return fail(std::move(n.error()));
    if (*n == 0) co_return fail(io_other("obfs response too short"));
    // The end marker may straddle the previous read.
    const std::size_t search_from = response_size_ >= 3 ? response_size_ - 3 : 0;
    response_size_ += *n;
    const auto begin = response_.begin();
    const auto end = std::search(begin + static_cast<std::ptrdiff_t>(search_from),
                                 begin + static_cast<std::ptrdiff_t>(response_size_), kHeadEnd.begin(), kHeadEnd.end());
    if (end == begin + static_cast<std::ptrdiff_t>(response_size_)) continue;
    leftover_at_ = static_cast<std::size_t>(end - begin) + kHeadEnd.size();
    read_state_ = ReadState::Leftover;
    co_return co_await read_some(buf);
  }
}

asio::awaitable<Result<std::size_t>> ObfsHttpStream::read_some(std::span<std::uint8_t> buf) {
  switch (read_state_) {
    case ReadState::ReadingHead: co_return co_await read_response_head(buf);
    case ReadState::Leftover: {
      const std::size_t left = response_size_ - leftover_at_;
      if (left > 0) {
        const std::size_t n = std::min(left, buf.size());
        std::memcpy(buf.data(), response_.data() + leftover_at_, n);
        leftover_at_ += n;
        if (leftover_at_ == response_size_) read_state_ = ReadState::Passthrough;
        co_return n;
      }
      read_state_ = ReadState::Passthrough;
      break;
    }
    case ReadState::Passthrough: break;
  }
  if (!response_.empty()) std::vector<std::uint8_t>().swap(response_);
  co_return co_await inner_->read_some(buf);
}

}  // namespace kelvra::obfs
