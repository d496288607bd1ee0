// How long a test waits for something it expects to happen: a peer program or a server
// thread to be ready, an answer to come, a count to reach its value. The limit only bounds
// a hang: on a loaded machine a program may take many seconds to start, so a test never
// waits by a fixed sleep or a short limit for anything it needs.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kelvra::test {

inline constexpr std::chrono::seconds kReadyLimit{60};

// Polls `ready` until it is true (true) or `limit` has passed (false).
inline bool wait_until(const std::function<bool()>& ready, std::chrono::steady_clock::duration limit = kReadyLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace kelvra::test
