// The focus outbound: the line the engine sends proxied traffic through.
//
// The slot is replaced whole by an atomic swap; a reader keeps what it loaded after a
// replacement, and the old outbound goes when its last reader drops it. Empty until
// the first successful start; a stop does not empty it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/outbound/outbound_settings.hpp"

namespace kelvra::proxy {

struct FocusOutbound {
  std::string tag;
  outbound::OutboundSettings settings;
};

class FocusSlot {
 public:
  std::shared_ptr<const FocusOutbound> load() const { return current_.load(std::memory_order_acquire); }
  void store(std::shared_ptr<const FocusOutbound> outbound) {
    current_.store(std::move(outbound), std::memory_order_release);
  }

 private:
  std::atomic<std::shared_ptr<const FocusOutbound>> current_;
};

}  // namespace kelvra::proxy
