#include "core/outbound/shadowsocks/udprelay/replay_window.hpp"

#include <algorithm>

namespace kelvra::shadowsocks {

bool ReplayWindow::test_and_set(std::uint64_t packet_id) {
  auto& word = bits_[(packet_id / 64) % bits_.size()];
  const std::uint64_t bit = std::uint64_t(1) << (packet_id % 64);
  const bool seen = word & bit;
  word |= bit;
  return !seen;
}

bool ReplayWindow::accept(std::uint64_t packet_id) {
  if (empty_) {
    empty_ = false;
    highest_ = packet_id;
    return test_and_set(packet_id);
  }
  if (packet_id > highest_) {
    // Clear the words that slide into the window between the old and the new highest.
    const std::uint64_t from_word = highest_ / 64 + 1;
    const std::uint64_t to_word = packet_id / 64;
    const std::uint64_t count = std::min<std::uint64_t>(to_word - from_word + 1, bits_.size());
    if (to_word >= from_word)
      for (std::uint64_t i = 0; i < count; ++i) bits_[(to_word - i) % bits_.size()] = 0;
    highest_ = packet_id;
    return test_and_set(packet_id);
  }
  // The window holds the ids highest - (size - 64) .. highest with whole words kept.
  if (highest_ - packet_id >= kWindowSize - 64) return false;
  return test_and_set(packet_id);
}

}  // namespace kelvra::shadowsocks
