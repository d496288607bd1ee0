/*
 * Keeps unique keys in a plain vector, found by linear scan, and writes them out as shuffled text.
 */
#include "core/outbound/anytls/string_map.hpp"

#include <algorithm>
#include <numeric>

#include <openssl/rand.h>

namespace kelvra::anytls {

void StringMap::insert(std::string key, std::string value) {
  for (auto& [k, v] : entries_)
    if (k == key) {
      v = std::move(value);
      return;
    }
  entries_.emplace_back(std::move(key), std::move(value));
}

std::string StringMap::to_text() const {
  std::vector<std::size_t> order(entries_.size());
  std::iota(order.begin(), order.end(), 0);
  // Fisher-Yates shuffle of indices: each step swaps the last open position with one at or before
  // it, leaving entries_ itself untouched.
  for (std::size_t i = order.size(); i > 1; --i) {
    std::uint32_t r = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r);
    std::swap(order[i - 1], order[r % i]);
  }
  std::string text;
  for (std::size_t i : order) {
    if (!text.empty()) text += '\n';
    text += entries_[i].first + "=" + entries_[i].second;
  }
  return text;
}

}  // namespace kelvra::anytls
