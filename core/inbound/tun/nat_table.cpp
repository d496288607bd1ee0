/*
 * Keeps the live TCP flows in two maps that change together: by_fake_ owns each flow under its
 * fake source, and by_flow_ leads from the application's address pair to that fake source. A first
 * SYN creates a flow in translate, and later segments are looked up from either side and may mark
 * or remove it. Each removal goes through remove_locked, which also copies the entry into the
 * ring. Deadlines are only stored by the other calls; flows leave by time when expire runs, so it
 * has to be called regularly.
 */
#include "core/inbound/tun/nat_table.hpp"

#include <mutex>
#include <random>

namespace kelvra::tun {

namespace ip = boost::asio::ip;

namespace {

constexpr std::size_t kSkippedHosts = 11;
constexpr std::size_t kFakeAddresses = 10;
// Random picks per SYN before the table counts as full: with the capacity far below
// the number of fake sources, a pick collides rarely and many collisions in a row
// mean the sources are used up.
constexpr int kAllocationAttempts = 64;

// One engine per thread, seeded on first use, so drawing numbers needs no lock of its own.
std::mt19937_64& random_engine() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

// The result depends on the order of the arguments, so a flow and its reverse normally get
// different hashes.
std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::vector<ip::address> tun_free_addresses(const ip::address& adapter, std::uint8_t prefix_length) {
  std::vector<ip::address> out;
  if (adapter.is_v4()) {
    if (prefix_length > 32) return out;
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. The size below
    // is 64 bits wide for the same prefix, where it reaches 2^32.
    const std::uint32_t mask = prefix_length == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix_length);
    const std::uint32_t network = adapter.to_v4().to_uint() & mask;
    const std::uint64_t size = std::uint64_t{1} << (32 - prefix_length);
    // Host addresses exclude the network and broadcast addresses, except in /31 and /32.
    const std::uint64_t first_host = prefix_length >= 31 ? 0 : 1;
    const std::uint64_t hosts = prefix_length >= 31 ? size : size - 2;
    // Example: a /24 has 254 hosts and yields the addresses ending in 12 to 21. A /28 has 14 hosts
    // and yields three, and a /29 yields none, which create then refuses.
    for (std::uint64_t i = kSkippedHosts; i < hosts && out.size() < kFakeAddresses; ++i)
      out.emplace_back(ip::address_v4(static_cast<std::uint32_t>(network + first_host + i)));
    return out;
  }
  if (prefix_length > 128) return out;
  auto bytes = adapter.to_v6().to_bytes();
  // Clears the host bits one by one, leaving the network address.
  for (std::size_t bit = prefix_length; bit < 128; ++bit)
    bytes[bit / 8] &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
  const std::size_t host_bits = 128 - prefix_length;
  for (std::size_t i = kSkippedHosts; out.size() < kFakeAddresses; ++i) {
    // The size is only computed below 64 host bits, as a larger shift is undefined; such networks
    // cannot run out here. A /124 has 16 addresses and yields offsets 11 to 15.
    if (host_bits < 64 && i >= (std::uint64_t{1} << host_bits)) break;
    auto candidate = bytes;
    // Adds the offset to the 16-byte address from the last byte upwards, taking any carry into the
    // next byte.
    std::uint64_t carry = i;
    for (int k = 15; k >= 0 && carry; --k) {
      const std::uint64_t sum = candidate[static_cast<std::size_t>(k)] + (carry & 0xff);
      candidate[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(sum);
      carry = (carry >> 8) + (sum >> 8);
    }
    out.emplace_back(ip::address_v6(candidate));
  }
  return out;
}

std::size_t NatTable::SocketHash::operator()(const SocketAddress& a) const noexcept {
  return mix(std::hash<ip::address>{}(a.ip), a.port);
}

std::size_t NatTable::FlowHash::operator()(const FlowKey& k) const noexcept {
  return mix(SocketHash{}(k.source), SocketHash{}(k.destination));
}

Result<std::shared_ptr<NatTable>> NatTable::create(std::vector<ip::address> free_addresses, NatLimits limits,
                                                   Clock clock) {
  // The other methods count on a non-empty list: translate reads its first element and
  // allocate_fake_source computes size() - 1.
  if (free_addresses.empty()) return fail(make_error(TunErrorKind::NotEnoughAddresses));
  // A clock passed in is also called with the mutex held, so it must not call back into the table.
  if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
  return std::shared_ptr<NatTable>(new NatTable(std::move(free_addresses), limits, std::move(clock)));
}

NatTable::NatTable(std::vector<ip::address> free_addresses, NatLimits limits, Clock clock)
    : free_addresses_(std::move(free_addresses)), limits_(limits), clock_(std::move(clock)) {
  by_fake_.reserve(112);
  by_flow_.reserve(112);
}

std::optional<Translation> NatTable::translate(const SocketAddress& source, const SocketAddress& destination,
                                               TcpFlags flags, const SocketAddress& listener) {
  const FlowKey key{source, destination};
  // Only a SYN without ACK opens a flow. The listener's SYN+ACK takes the path for existing flows
  // below.
  if (flags.syn && !flags.ack) {
    // The fake sources are of one family; a flow of the other could never be rewritten.
    const bool family = free_addresses_.front().is_v4();
    if (source.ip.is_v4() != family || destination.ip.is_v4() != family) return std::nullopt;
    std::unique_lock lock(mutex_);
    if (const auto it = by_flow_.find(key); it != by_flow_.end()) {
      const auto& entry = by_fake_.at(it->second).entry;
      // A retransmitted SYN keeps its flow; a SYN after a close starts a new one.
      if (!entry.fin_from_source && !entry.fin_from_listener) return Translation{it->second, listener};
      // The closed flow moves to the ring, so late segments to its old fake source still find it.
      // Removing it before the capacity test also lets the restarted flow take over its place.
      remove_locked(it->second);
    }
    if (by_fake_.size() >= limits_.capacity) return std::nullopt;
    const auto fake = allocate_fake_source();
    if (!fake) return std::nullopt;
    Flow flow{.entry = {.source = source, .destination = destination, .fake = *fake},
              .deadline = clock_() + limits_.unaccepted_ttl};
    by_fake_.emplace(*fake, flow);
    by_flow_.emplace(key, *fake);
    return Translation{*fake, listener};
  }

  NatEntry entry;
  // Tells the direction. The application's segments match by their address pair, while the
  // listener answers to the fake source, so its segments match by destination alone.
  bool from_application = true;
  {
    // Most segments need only this shared lock. The entry is copied out, and the flow may be gone
    // before the exclusive lock is taken below, so the code there looks it up again.
    std::shared_lock lock(mutex_);
    if (const auto it = by_flow_.find(key); it != by_flow_.end()) {
      entry = by_fake_.at(it->second).entry;
    } else if (const auto* removed = find_removed_flow(key)) {
      entry = *removed;
    } else if (auto found = find_locked(destination)) {
      entry = *found;
      from_application = false;
    } else {
      return std::nullopt;
    }
  }

  // The FIN marks are those from before this segment, so the second FIN, which usually carries an
  // ACK too, does not remove the flow; the ACK that answers it does. The segment itself is still
  // translated from the copied entry.
  if (flags.rst || (flags.ack && entry.fin_from_source && entry.fin_from_listener)) {
    std::unique_lock lock(mutex_);
    remove_locked(entry.fake);
  } else if (flags.fin) {
    std::unique_lock lock(mutex_);
    if (const auto it = by_fake_.find(entry.fake); it != by_fake_.end()) {
      auto& live = it->second;
      (from_application ? live.entry.fin_from_source : live.entry.fin_from_listener) = true;
      if (live.entry.fin_from_source && live.entry.fin_from_listener) {
        // Both sides are done: should the last ACK never come, the flow still goes.
        const auto deadline = clock_() + limits_.closed_ttl;
        // A deadline only moves closer, so repeated FINs cannot extend it. With the default
        // limits, a flow not accepted and closed 5 seconds after its SYN keeps its deadline at 30
        // seconds instead of 65.
        if (!live.has_deadline || deadline < live.deadline) live.deadline = deadline;
        live.has_deadline = true;
      }
    }
  }

  if (from_application) return Translation{entry.fake, listener};
  return Translation{entry.destination, entry.source};
}

std::optional<NatEntry> NatTable::find(const SocketAddress& fake) const {
  std::shared_lock lock(mutex_);
  return find_locked(fake);
}

std::optional<NatEntry> NatTable::accept(const SocketAddress& fake) {
  std::unique_lock lock(mutex_);
  if (const auto it = by_fake_.find(fake); it != by_fake_.end()) {
    // Only the first accept clears the deadline. A repeated call must not cancel one that was set
    // since by closing.
    if (!it->second.accepted) {
      it->second.accepted = true;
      it->second.has_deadline = false;
    }
    return it->second.entry;
  }
  return find_locked(fake);
}

void NatTable::mark_closed(const SocketAddress& fake) {
  std::unique_lock lock(mutex_);
  const auto it = by_fake_.find(fake);
  if (it == by_fake_.end()) return;
  const auto deadline = clock_() + limits_.closed_ttl;
  if (!it->second.has_deadline || deadline < it->second.deadline) it->second.deadline = deadline;
  it->second.has_deadline = true;
}

void NatTable::expire() {
  const auto now = clock_();
  std::unique_lock lock(mutex_);
  std::vector<SocketAddress> due;
  // The keys are collected first because remove_locked erases from the map this loop walks. They
  // are copies, so they outlive the erased flows.
  for (const auto& [fake, flow] : by_fake_)
    if (flow.has_deadline && flow.deadline <= now) due.push_back(fake);
  for (const auto& fake : due) remove_locked(fake);
}

std::size_t NatTable::size() const {
  std::shared_lock lock(mutex_);
  return by_fake_.size();
}

// The caller must hold the mutex, shared or exclusive. A fake source is never both live and in the
// ring, as allocation skips those in the ring.
std::optional<NatEntry> NatTable::find_locked(const SocketAddress& fake) const {
  if (const auto it = by_fake_.find(fake); it != by_fake_.end()) return it->second.entry;
  for (std::size_t i = 0; i < removed_count_; ++i) {
    const auto& entry = removed_[(removed_oldest_ + i) % kRecentlyRemoved];
    if (entry.fake == fake) return entry;
  }
  return std::nullopt;
}

// The pointer leads into the ring and is valid only while the caller holds the mutex, so translate
// copies the entry at once.
const NatEntry* NatTable::find_removed_flow(const FlowKey& key) const {
  for (std::size_t i = 0; i < removed_count_; ++i) {
    const auto& entry = removed_[(removed_oldest_ + i) % kRecentlyRemoved];
    if (entry.source == key.source && entry.destination == key.destination) return &entry;
  }
  return nullptr;
}

bool NatTable::recently_removed(const SocketAddress& fake) const {
  for (std::size_t i = 0; i < removed_count_; ++i)
    if (removed_[(removed_oldest_ + i) % kRecentlyRemoved].fake == fake) return true;
  return false;
}

std::optional<SocketAddress> NatTable::allocate_fake_source() {
  auto& engine = random_engine();
  std::uniform_int_distribution<std::size_t> pick_address(0, free_addresses_.size() - 1);
  // The bounds are inclusive, so ports run from 1024 to 1024 + 64510 = 65534. Ten addresses give
  // 645110 fake sources, and at the default capacity of 65536 about one pick in ten collides.
  std::uniform_int_distribution<std::uint32_t> pick_port(0, kPortCount - 1);
  for (int attempt = 0; attempt < kAllocationAttempts; ++attempt) {
    SocketAddress candidate{free_addresses_[pick_address(engine)],
                            static_cast<std::uint16_t>(kFirstPort + pick_port(engine))};
    if (!by_fake_.contains(candidate) && !recently_removed(candidate)) return candidate;
  }
  return std::nullopt;
}

// Needs the exclusive lock; an unknown fake source is ignored. `fake` may refer to the value
// inside by_flow_, so it must not be read once that element is erased.
void NatTable::remove_locked(const SocketAddress& fake) {
  const auto it = by_fake_.find(fake);
  if (it == by_fake_.end()) return;
  const NatEntry entry = it->second.entry;
  by_fake_.erase(it);
  const auto flow = by_flow_.find(FlowKey{entry.source, entry.destination});
  if (flow != by_flow_.end() && flow->second == fake) by_flow_.erase(flow);
  // A full ring overwrites its oldest slot and moves the start on: with the start at 0, slot 0 is
  // replaced and slot 1 becomes the oldest. Until then the start stays at 0 and entries are
  // appended.
  if (removed_count_ == kRecentlyRemoved) {
    removed_[removed_oldest_] = entry;
    removed_oldest_ = (removed_oldest_ + 1) % kRecentlyRemoved;
  } else {
    removed_[(removed_oldest_ + removed_count_) % kRecentlyRemoved] = entry;
    ++removed_count_;
  }
}

}  // namespace kelvra::tun
