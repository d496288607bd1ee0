// Byte buffers lent for one piece of I/O work, so that an idle connection holds none.
//
// A `PooledBuffer` takes a vector from a small free list of the thread it starts on and
// gives it back (capacity kept, contents not) to the free list of the thread it ends on.
// A vector's size is whatever its last user left; callers resize it to their needs.
// Vectors read into keep their size, vectors appended to are emptied first: the two uses
// have free lists of their own, so that a read buffer is not grown (and zero-filled)
// again after a writer emptied it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvra {

enum class BufferUse {
  Scratch,  // sized once, then read into
  Append,   // emptied, then appended to
};

class PooledBuffer {
 public:
  // An empty lease: holds no vector.
  PooledBuffer() = default;
  PooledBuffer(PooledBuffer&& other) noexcept;
  PooledBuffer& operator=(PooledBuffer&& other) noexcept;
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  ~PooledBuffer() { release(); }

  // A lease of a vector from this thread's free list for `use` (or a new one).
  static PooledBuffer take(BufferUse use = BufferUse::Scratch);

  bool held() const { return held_; }
  // The lent vector; only while held().
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  // The first `size` bytes of the lent vector, grown to hold them when it is shorter
  // (for reading into); only while held().
  std::span<std::uint8_t> first(std::size_t size) {
    if (bytes_.size() < size) bytes_.resize(size);
    return std::span(bytes_).first(size);
  }

  // Gives the vector back now; the lease is then empty.
  void release();

 private:
  std::vector<std::uint8_t> bytes_;
  bool held_ = false;
  BufferUse use_ = BufferUse::Scratch;
};

}  // namespace kelvra
