// The DNS client's answer cache: replies by question, least recently used
// evicted first, each kept for the smallest TTL it carries.
#pragma once

#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/dns/message.hpp"

namespace kelvra::dns {

class AnswerCache {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AnswerCache(std::size_t capacity) : capacity_(capacity) {}

  // A stored reply with every TTL lowered by the time it has been held.
  std::optional<Message> find(const Question& question, Clock::time_point now = Clock::now());
  // Keeps a NOERROR or NXDOMAIN reply; others, and replies whose TTL is 0, are not kept.
  void store(const Question& question, const Message& reply, Clock::time_point now = Clock::now());

 private:
  struct Entry {
    std::string key;
    Message reply;
    Clock::time_point stored;
    Clock::time_point expires;
  };
  // The cache's key of a question: its name in lower case, type and class.
  static void key_into(const Question& question, std::string& key);

  std::mutex mutex_;
  std::size_t capacity_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace kelvra::dns
