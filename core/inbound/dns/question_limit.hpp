// How many questions the local DNS server works on at once.
//
// Each question in flight holds a task, its buffers and, for a direct or proxied answer,
// sockets of its own for up to the name servers' time-out, so a flood of questions towards
// a silent name server would use up the process's descriptors and memory. A question that
// finds the limit reached is answered at once (SERVFAIL) by the server instead. When the
// last question of a flood is done, the heap's unused memory goes back to the system.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace kelvra::dns {

inline constexpr std::size_t kMaxDnsQuestionsInFlight = 256;

class QuestionLimit {
 public:
  // A place for one question; gives it back when destroyed. It keeps the limit alive, so a
  // question may outlive the server that took it.
  class Slot {
   public:
    explicit Slot(std::shared_ptr<QuestionLimit> limit) noexcept : limit_(std::move(limit)) {}
    Slot(Slot&&) noexcept = default;
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    std::shared_ptr<QuestionLimit> limit_;
  };

  // `trim_after` questions in flight at one moment make a flood: once the count is back
  // at zero, free heap memory is returned to the system.
  explicit QuestionLimit(std::size_t capacity = kMaxDnsQuestionsInFlight, std::size_t trim_after = 64) noexcept
      : capacity_(capacity), trim_after_(trim_after) {}

  // A slot of `limit`, or nothing when `capacity` questions are in flight already.
  static std::optional<Slot> try_take(const std::shared_ptr<QuestionLimit>& limit) noexcept;
  [[nodiscard]] std::size_t in_flight() const noexcept { return in_flight_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

 private:
  void release() noexcept;

  std::size_t capacity_;
  std::size_t trim_after_;
  std::atomic<std::size_t> in_flight_{0};
  std::atomic<bool> flooded_{false};  // a flood was seen since the last trim
};

}  // namespace kelvra::dns
