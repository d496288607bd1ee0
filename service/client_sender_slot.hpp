// The slot that holds the outgoing queue of the current pipe client.
//
// The pipe server installs a fresh queue for each client; every event sender takes
// the queue that is current when it sends. A queue whose client has left is closed,
// so its senders fail at once and their events are discarded.
#pragma once

#include <memory>
#include <mutex>

#include <boost/asio/experimental/concurrent_channel.hpp>

#include "service/app_msg.hpp"

namespace kelvra::service {

using ClientQueue = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, AppMsg)>;

// Room for this many messages; further senders wait until the writer takes one.
inline constexpr std::size_t kClientQueueCapacity = 10;

class ClientSenderSlot {
 public:
  void install(std::shared_ptr<ClientQueue> queue) {
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
  }
  std::shared_ptr<ClientQueue> current() const {
    std::lock_guard lock(mutex_);
    return queue_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ClientQueue> queue_;
};

}  // namespace kelvra::service
