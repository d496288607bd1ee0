#include "core/common/buffer_pool.hpp"

#include <utility>

namespace kelvra {

namespace {

// What one thread keeps: enough for the reads and writes its connections have in flight
// at the same moment; larger vectors than a relay uses are freed rather than kept.
constexpr std::size_t kKeptPerThread = 8;
constexpr std::size_t kLargestKept = 128 * 1024;

std::vector<std::vector<std::uint8_t>>& free_list() {
  thread_local std::vector<std::vector<std::uint8_t>> list;
  return list;
}

}  // namespace

PooledBuffer::PooledBuffer(PooledBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), held_(std::exchange(other.held_, false)) {}

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::move(other.bytes_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

PooledBuffer PooledBuffer::take() {
  PooledBuffer lease;
  auto& list = free_list();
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
  auto& list = free_list();
  if (list.size() < kKeptPerThread && bytes_.capacity() != 0 && bytes_.capacity() <= kLargestKept)
    list.push_back(std::move(bytes_));
  std::vector<std::uint8_t>().swap(bytes_);
}

}  // namespace kelvra
