// Bounded queues between tasks.
//
// make_channel<T>(executor, capacity) gives a sender and a receiver. A send waits
// while `capacity` values are queued. Senders may be copied; when the last one is
// dropped, the receiver gets the values still queued and then the end. Dropping the
// receiver closes the channel: waiting and later sends fail at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error.hpp"

namespace kelvra::runtime {

namespace detail {

template <class T>
struct ChannelCore {
  // An error code of eof with no value marks the end: every sender is gone.
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<T>)>;

  ChannelCore(const boost::asio::any_io_executor& executor, std::size_t capacity) : channel(executor, capacity) {}

  Channel channel;
};

// Shared by all copies of one sender; its end queues the end mark behind the values.
// The mark is sent from a handler of the channel's executor, never from the destructor
// itself: a sender may die while its context shuts down (a task frame destroyed with the
// context's queue), when the channel's own service has already dropped its waiters and
// must not be touched again.
template <class T>
struct SenderLife {
  explicit SenderLife(std::shared_ptr<ChannelCore<T>> channel_core) : core(std::move(channel_core)) {}
  ~SenderLife() {
    boost::asio::post(core->channel.get_executor(), [core = core] {
      core->channel.async_send(boost::asio::error::eof, std::nullopt, [core](boost::system::error_code) {});
    });
  }
  SenderLife(const SenderLife&) = delete;
  SenderLife& operator=(const SenderLife&) = delete;

  std::shared_ptr<ChannelCore<T>> core;
};

}  // namespace detail

inline Error channel_closed_error() { return io_error(IoErrorKind::BrokenPipe, "channel closed"); }

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core)
      : core_(core), life_(std::make_shared<detail::SenderLife<T>>(std::move(core))) {}

  // Queues `value`, waiting while the channel is full. Fails with "channel closed"
  // when the receiver is gone or goes while this send waits.
  boost::asio::awaitable<Status> send(T value) const {
    boost::system::error_code ec;
    std::optional<T> item(std::move(value));
    co_await core_->channel.async_send(boost::system::error_code{}, std::move(item),
                                       boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return fail(channel_closed_error());
    co_return Status{};
  }

  // Queues `value` when there is room; false when the channel is full or closed.
  bool try_send(T value) const {
    return core_->channel.try_send(boost::system::error_code{}, std::optional<T>(std::move(value)));
  }

  [[nodiscard]] bool is_closed() const { return !core_->channel.is_open(); }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
  std::shared_ptr<detail::SenderLife<T>> life_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // The next value; nothing once every sender is gone and the queue is empty, or
  // when the channel was closed.
  boost::asio::awaitable<std::optional<T>> receive() {
    boost::system::error_code ec;
    auto value = co_await core_->channel.async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec || !value) co_return std::nullopt;
    co_return value;
  }

  // Closes the channel and wakes every waiting sender with an error.
  void close() {
    if (!core_) return;
    auto& channel = core_->channel;
    // The order matters: once closed, the channel's cancel() mistakes waiting sends for
    // receives. So the waiting senders are cancelled first, then the queue is emptied
    // so that a send racing in before close() finds room instead of waiting forever,
    // and only then is the channel closed to every later send.
    channel.cancel();
    while (channel.try_receive([](boost::system::error_code, std::optional<T>) {})) {
    }
    channel.close();
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

// A channel that holds at most `capacity` values; a capacity of 0 counts as 1.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(const boost::asio::any_io_executor& executor, std::size_t capacity) {
  auto core = std::make_shared<detail::ChannelCore<T>>(executor, capacity == 0 ? 1 : capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace kelvra::runtime
