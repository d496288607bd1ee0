/*
 * Keeps DNS replies under a normalised question string until their TTL runs out. A hash index
 * points into a list ordered by use: a hit moves its entry to the front, a store inserts there and
 * evicts from the back. Both containers change together under one mutex, so each index iterator
 * refers to a live node. Stored replies keep their original TTLs; only the copy handed out is
 * aged.
 */
#include "core/dns/answer_cache.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace kelvra::dns {

namespace {

// How long a reply may be kept: its smallest record TTL; for a reply without
// answers, the negative TTL of its SOA (RFC 2308).
std::optional<std::uint32_t> cache_ttl(const Message& reply) {
  // Stays empty when the reply offers no TTL to go by, and store then skips it. Answers of 300 and
  // 60 give 60; without answers, an SOA record of TTL 900 and minimum 300 gives 300.
  std::optional<std::uint32_t> ttl;
  auto lower = [&](std::uint32_t v) { ttl = ttl ? std::min(*ttl, v) : v; };
  for (const auto& r : reply.answers) lower(r.ttl);
  if (reply.answers.empty()) {
    for (const auto& r : reply.authorities)
      if (const auto* soa = std::get_if<SoaData>(&r.data)) lower(std::min(r.ttl, soa->minimum));
  }
  return ttl;
}

// An OPT record is left alone because its TTL field holds flags and an extended response code, not
// a lifetime. Other TTLs stop at 0 instead of wrapping.
void age(std::vector<Record>& records, std::uint32_t seconds) {
  for (auto& r : records)
    if (r.type != RecordType::OPT) r.ttl = r.ttl > seconds ? r.ttl - seconds : 0;
}

}  // namespace

void AnswerCache::key_into(const Question& q, std::string& key) {
  q.name.text_into(key);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  auto append_number = [&](unsigned value) {
    std::array<char, 16> digits{};
    key.push_back('/');
    key.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr);
  };
  append_number(static_cast<unsigned>(q.type));
  append_number(q.qclass);
}

std::optional<Message> AnswerCache::find(const Question& question, Clock::time_point now) {
  // The lookup's key is built in storage kept by the thread, so a hit allocates no key.
  thread_local std::string key;
  key_into(question, key);
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  auto entry = it->second;
  if (now >= entry->expires) {
    index_.erase(it);
    entries_.erase(entry);
    return std::nullopt;
  }
  // Splicing relinks the node without moving it, so the iterator in index_ stays valid.
  entries_.splice(entries_.begin(), entries_, entry);
  Message reply = entry->reply;
  // Rounded down to whole seconds: after 2.9 s each TTL drops by 2.
  auto held = std::chrono::duration_cast<std::chrono::seconds>(now - entry->stored).count();
  auto seconds = static_cast<std::uint32_t>(std::min<long long>(held, std::numeric_limits<std::uint32_t>::max()));
  age(reply.answers, seconds);
  age(reply.authorities, seconds);
  age(reply.additionals, seconds);
  return reply;
}

void AnswerCache::store(const Question& question, const Message& reply, Clock::time_point now) {
  if (capacity_ == 0) return;
  auto code = reply.response_code();
  if (code != ResponseCode::NoError && code != ResponseCode::NxDomain) return;
  auto ttl = cache_ttl(reply);
  if (!ttl || *ttl == 0) return;
  std::string key;
  key_into(question, key);
  std::lock_guard lock(mutex_);
  // The old reply goes first, since emplace below would not replace an existing key.
  if (auto it = index_.find(key); it != index_.end()) {
    entries_.erase(it->second);
    index_.erase(it);
  }
  while (entries_.size() >= capacity_) {
    // The index entry must go first, as its key is read from the node that pop_back destroys.
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
  entries_.push_front(Entry{key, reply, now, now + std::chrono::seconds(*ttl)});
  index_.emplace(std::move(key), entries_.begin());
}

}  // namespace kelvra::dns
