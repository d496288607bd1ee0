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

// Ends a client's queue when its connection ends: queued messages are discarded, waiting
// and later senders fail at once. Boost 1.81's cancel() must come before close(): once
// closed, the channel's cancel() takes waiting sends for receives and completes them as
// if their message had been delivered.
inline void release_client_queue(ClientQueue& queue) {
  queue.cancel();
  // A send that came in between finds room here instead of waiting for ever.
  while (queue.try_receive([](boost::system::error_code, AppMsg) {})) {
  }
  queue.close();
}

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
