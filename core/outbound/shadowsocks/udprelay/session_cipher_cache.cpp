/*
 * Keeps derived UDP session ciphers in a per-thread table, where a hash index finds an entry and a
 * list orders entries by last use. Each lookup first drops idle entries, then either moves the hit
 * to the back of the list or derives a cipher and appends it.
 */
#include "core/outbound/shadowsocks/udprelay/session_cipher_cache.hpp"

#include <list>
#include <string>
#include <unordered_map>

#include "core/outbound/shadowsocks/ss2022_keys.hpp"

namespace kelvra::shadowsocks {
namespace {

using Clock = std::chrono::steady_clock;

class SessionCipherCache {
 public:
  SessionCipherCache() { index_.reserve(kSessionCipherCacheCapacity); }

  Result<std::shared_ptr<crypto::Aead>> get(SsMethod method, std::span<const std::uint8_t> key,
                                            std::uint64_t session_id) {
    const Clock::time_point now = Clock::now();
    // Expiring before the lookup ensures that a cipher idle for the full expiry time is derived
    // anew.
    expire(now);
    std::string id = cache_key(method, key, session_id);
    if (auto it = index_.find(id); it != index_.end()) {
      it->second->last_use = now;
      // Splicing relinks the node without copying it, so the iterator held in the index stays
      // valid.
      order_.splice(order_.end(), order_, it->second);  // most recent last
      return it->second->cipher;
    }
    auto made = ss2022_udp_session_cipher(method, key, session_id);
    // A failed derivation leaves the table as it was, and the next call tries again.
    if (!made) return fail(std::move(made.error()));
    std::shared_ptr<crypto::Aead> cipher = std::move(*made);
    if (index_.size() >= kSessionCipherCacheCapacity) evict_oldest();
    order_.push_back(Entry{id, cipher, now});
    index_.emplace(std::move(id), std::prev(order_.end()));
    return cipher;
  }

 private:
  struct Entry {
    std::string id;
    std::shared_ptr<crypto::Aead> cipher;
    Clock::time_point last_use;
  };

  // The method takes the first byte and the session id the last eight, low byte first, so the key
  // between them is unambiguous at any length.
  static std::string cache_key(SsMethod method, std::span<const std::uint8_t> key, std::uint64_t session_id) {
    std::string id;
    id.reserve(1 + key.size() + 8);
    id.push_back(char(method));
    id.append(reinterpret_cast<const char*>(key.data()), key.size());
    for (int i = 0; i < 8; ++i) id.push_back(char(session_id >> (8 * i)));
    return id;
  }

  // Each use moves an entry to the back with a fresh time, so the scan can stop at the first entry
  // still young enough.
  void expire(Clock::time_point now) {
    while (!order_.empty() && now - order_.front().last_use >= kSessionCipherExpiry) evict_oldest();
  }

  void evict_oldest() {
    // The index entry goes first because its key is read from the list node that is then
    // destroyed.
    index_.erase(order_.front().id);
    order_.pop_front();
  }

  std::list<Entry> order_;  // least recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace

Result<std::shared_ptr<crypto::Aead>> udp_session_cipher(SsMethod method, std::span<const std::uint8_t> key,
                                                         std::uint64_t session_id) {
  thread_local SessionCipherCache cache;
  return cache.get(method, key, session_id);
}

}  // namespace kelvra::shadowsocks
