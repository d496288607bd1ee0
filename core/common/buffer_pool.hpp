// Byte buffers lent for one piece of I/O work, so that an idle connection holds none.
//
// A `PooledBuffer` takes a vector from a small free list of the thread it starts on and
// gives it back (capacity kept, contents not) to the free list of the thread it ends on.
// A vector's size is whatever its last user left; callers resize it to their needs.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvra {

class PooledBuffer {
 public:
  // An empty lease: holds no vector.
  PooledBuffer() = default;
  PooledBuffer(PooledBuffer&& other) noexcept;
  PooledBuffer& operator=(PooledBuffer&& other) noexcept;
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  ~PooledBuffer() { release(); }

  // A lease of a vector from this thread's free list (or a new one).
  static PooledBuffer take();

  bool held() const { return held_; }
  // The lent vector; only while held().
  std::vector<std::uint8_t>& bytes() { return bytes_; }

  // Gives the vector back now; the lease is then empty.
  void release();

 private:
  std::vector<std::uint8_t> bytes_;
  bool held_ = false;
};

}  // namespace kelvra
