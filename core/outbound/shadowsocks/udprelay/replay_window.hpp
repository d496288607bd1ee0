// A sliding-window replay filter over 64-bit packet ids: an id is accepted once, and
// ids older than the window behind the highest id seen are refused.
#pragma once

#include <array>
#include <cstdint>

namespace kelvra::shadowsocks {

class ReplayWindow {
 public:
  static constexpr std::uint64_t kWindowSize = 1024;

  // True, and remembered, when `packet_id` is new and within the window.
  bool accept(std::uint64_t packet_id);

 private:
  bool test_and_set(std::uint64_t packet_id);

  std::array<std::uint64_t, kWindowSize / 64> bits_{};
  std::uint64_t highest_ = 0;
  bool empty_ = true;
};

}  // namespace kelvra::shadowsocks
