#include "core/common/buffer_pool.hpp"

#include <utility>

namespace kelvra {

namespace {

// What one thread keeps: enough for the reads and writes its connections have in flight
// at the same moment; larger vectors than a relay uses are freed rather than kept.
constexpr std::size_t kKeptPerThread = 8;
constexpr std::size_t kLargestKept = 128 * 1024;

std::vector<std::vector<std::uint8_t>>& free_list(BufferUse use) {
  thread_local std::vector<std::vector<std::uint8_t>> scratch;
  thread_local std::vector<std::vector<std::uint8_t>> append;
  return use == BufferUse::Append ? append : scratch;
}

}  // namespace

PooledBuffer::PooledBuffer(PooledBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), held_(std::exchange(other.held_, false)), use_(other.use_) {}

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::move(other.bytes_);
    held_ = std::exchange(other.held_, false);
    use_ = other.use_;
  }
  return *this;
}

PooledBuffer PooledBuffer::take(BufferUse use) {
  PooledBuffer lease;
  lease.use_ = use;
  auto& list = free_list(use);
  if (!list.empty()) {
    lease.bytes_ = std::move(list.back());
    list.pop_back();
  }
  lease.held_ = true;
  return lease;
}

void PooledBuffer::release() {
  if (!held_) return;
  held_ = false;
  auto& list = free_list(use_);
  if (list.size() < kKeptPerThread && bytes_.capacity() != 0 && bytes_.capacity() <= kLargestKept)
    list.push_back(std::move(bytes_));
  std::vector<std::uint8_t>().swap(bytes_);
}

}  // namespace kelvra
