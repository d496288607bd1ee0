/*
 * Derives a byte permutation and its inverse from a 16-byte key and remembers the latest result.
 * Published tables are const and handed out by shared pointer, so a holder keeps its own even when
 * another key replaces the cache entry.
 */
#include "core/crypto/substitution_table.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <numeric>

namespace kelvra::crypto {
namespace {

std::shared_ptr<const SubstitutionTables> build_tables(std::span<const std::uint8_t> md5_key) {
  std::uint64_t a = 0;
  for (std::size_t k = 8; k-- > 0;) a = (a << 8) | md5_key[k];  // little-endian first half

  std::array<std::uint32_t, 256> table{};
  std::iota(table.begin(), table.end(), 0U);
  // Each round is a stable sort by a % (x + i): ties keep their current order, so the
  // current position breaks them.
  struct Entry {
    std::uint64_t key;
    std::uint32_t position;
    std::uint32_t value;
  };
  std::array<Entry, 256> entries{};
  for (std::uint64_t i = 1; i < 1024; ++i) {
    // Since i starts at 1, the divisor is never zero, even for table value 0.
    for (std::uint32_t k = 0; k < 256; ++k) entries[k] = {a % (table[k] + i), k, table[k]};
    std::sort(entries.begin(), entries.end(),
              [](const Entry& x, const Entry& y) { return x.key != y.key ? x.key < y.key : x.position < y.position; });
    for (std::uint32_t k = 0; k < 256; ++k) table[k] = entries[k].value;
  }

  auto tables = std::make_shared<SubstitutionTables>();
  for (std::size_t k = 0; k < 256; ++k) {
    tables->encrypt[k] = static_cast<std::uint8_t>(table[k]);
    // Sorting only reorders the values 0 to 255, so each decrypt slot is written exactly once.
    tables->decrypt[table[k]] = static_cast<std::uint8_t>(k);
  }
  return tables;
}

}  // namespace

std::shared_ptr<const SubstitutionTables> substitution_tables(std::span<const std::uint8_t> md5_key) {
  static std::mutex mutex;
  static std::array<std::uint8_t, 16> cached_key{};
  static std::shared_ptr<const SubstitutionTables> cached;
  {
    std::lock_guard lock(mutex);
    if (cached && std::memcmp(cached_key.data(), md5_key.data(), 16) == 0) return cached;
  }
  // Built without the lock, so the sorts do not hold up other threads. Two threads that miss
  // together both build; equal keys give equal tables, and the last to finish stays cached.
  auto tables = build_tables(md5_key);
  std::lock_guard lock(mutex);
  std::memcpy(cached_key.data(), md5_key.data(), 16);
  cached = tables;
  return tables;
}

}  // namespace kelvra::crypto
