// A bounded map that forgets its least recently used entries, optionally after a lifetime.
//
// `LruTable<Key, Value>` holds at most `capacity` entries. Reading an entry with `get` or
// storing it makes it the most recently used and renews its time; storing into a full table
// evicts the least recently used entry. With a lifetime, an entry whose last use lies that
// long ago (or longer) is expired: every `get`, `insert` and `purge_expired` first drops the
// expired entries. Because each use moves its entry to the front with the current time, the
// entries are ordered by last use, so the purge only looks at the back of the list and costs
// amortised O(1) per entry.
//
// The clock is injectable so tests can move time without sleeping. An optional observer hears
// about every entry the table drops on its own (eviction or expiry), so that owners can keep
// other indexes in step; entries removed with `erase` or `clear` are not reported. The
// observer runs while the table is mid-change and must not call back into it.
//
// Not thread-safe: owners guard a table with their own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kelvra {

enum class LruRemoval : unsigned char { Evicted, Expired };

template <class Key, class Value, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
class LruTable {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = Clock::duration;
  using NowFunction = std::function<TimePoint()>;
  using RemovalObserver = std::function<void(const Key&, const Value&, LruRemoval)>;

  // `lifetime` empty: entries never expire. `now` empty: the steady clock.
  explicit LruTable(std::size_t capacity, std::optional<Duration> lifetime = std::nullopt, NowFunction now = {})
      : capacity_(capacity), lifetime_(lifetime), now_(std::move(now)) {
    index_.reserve(capacity);
  }

  LruTable(const LruTable&) = delete;
  LruTable& operator=(const LruTable&) = delete;

  void set_removal_observer(RemovalObserver observer) { observer_ = std::move(observer); }

  // The value for `key`, now the most recently used with its time renewed; nullptr on a miss.
  Value* get(const Key& key) {
    const TimePoint now = current_time();
    purge_expired_at(now);
    auto found = index_.find(std::cref(key));
    if (found == index_.end()) return nullptr;
    touch(found->second, now);
    return &found->second->value;
  }

  // The value for `key` without using it: no reordering, no renewal, no purge. An expired
  // entry that was not purged yet reads as a miss.
  const Value* peek(const Key& key) const {
    auto found = index_.find(std::cref(key));
    if (found == index_.end() || is_expired(*found->second, current_time())) return nullptr;
    return &found->second->value;
  }

  bool contains(const Key& key) const { return peek(key) != nullptr; }

  // Stores `value` under `key` (replacing a present value) as the most recently used entry.
  // A full table first evicts its least recently used entry. Returns the stored value; with a
  // capacity of 0 nothing is stored and the result is nullptr.
  Value* insert(Key key, Value value) {
    const TimePoint now = current_time();
    purge_expired_at(now);
    if (auto found = index_.find(std::cref(key)); found != index_.end()) {
      found->second->value = std::move(value);
      touch(found->second, now);
      return &found->second->value;
    }
    if (capacity_ == 0) return nullptr;
    if (entries_.size() >= capacity_) drop_back(LruRemoval::Evicted);
    entries_.push_front(Entry{std::move(key), std::move(value), now});
    index_.emplace(std::cref(entries_.front().key), entries_.begin());
    return &entries_.front().value;
  }

  // Removes `key`; the removed value, or nothing when it was absent. Not reported.
  std::optional<Value> erase(const Key& key) {
    auto found = index_.find(std::cref(key));
    if (found == index_.end()) return std::nullopt;
    auto entry = found->second;
    index_.erase(found);
    std::optional<Value> value(std::move(entry->value));
    entries_.erase(entry);
    return value;
  }

  // Drops every expired entry; returns how many.
  std::size_t purge_expired() { return purge_expired_at(current_time()); }

  void clear() {
    index_.clear();
    entries_.clear();
  }

  // Visits the entries from the most to the least recently used, without using them.
  template <class Visitor>
  void for_each(Visitor&& visit) const {
    for (const auto& entry : entries_) visit(entry.key, entry.value);
  }

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::optional<Duration> lifetime() const noexcept { return lifetime_; }

 private:
  struct Entry {
    Key key;
    Value value;
    TimePoint last_use;
  };
  using EntryList = std::list<Entry>;
  using KeyRef = std::reference_wrapper<const Key>;
  struct RefHash {
    std::size_t operator()(KeyRef key) const { return Hash{}(key.get()); }
  };
  struct RefEqual {
    bool operator()(KeyRef a, KeyRef b) const { return KeyEqual{}(a.get(), b.get()); }
  };

  TimePoint current_time() const { return now_ ? now_() : Clock::now(); }

  bool is_expired(const Entry& entry, TimePoint now) const { return lifetime_ && now - entry.last_use >= *lifetime_; }

  void touch(typename EntryList::iterator entry, TimePoint now) {
    entry->last_use = now;
    entries_.splice(entries_.begin(), entries_, entry);
  }

  std::size_t purge_expired_at(TimePoint now) {
    std::size_t dropped = 0;
    while (!entries_.empty() && is_expired(entries_.back(), now)) {
      drop_back(LruRemoval::Expired);
      ++dropped;
    }
    return dropped;
  }

  void drop_back(LruRemoval why) {
    Entry& victim = entries_.back();
    index_.erase(std::cref(victim.key));
    if (observer_) observer_(victim.key, victim.value, why);
    entries_.pop_back();
  }

  std::size_t capacity_;
  std::optional<Duration> lifetime_;
  NowFunction now_;
  RemovalObserver observer_;
  EntryList entries_;  // most recently used first
  std::unordered_map<KeyRef, typename EntryList::iterator, RefHash, RefEqual> index_;
};

}  // namespace kelvra
