// A protocol layer over the stream below it.
//
// A layer implements what it changes (reading and writing, and whatever else it
// overrides); the rest goes to the stream below: flushing, ending the sending direction,
// the local address and the executor. Waiting for readability and the relay buffer size
// keep AsyncStream's answers unless the layer overrides them, since a layer holding
// bytes of its own must answer those itself.
#pragma once

#include <type_traits>
#include <utility>

#include "core/common/stream.hpp"

namespace kelvra {

// `Inner` is StreamPtr for a layer that owns the stream below, or AsyncStream& for one
// that borrows it (that stream must then outlive the layer).
template <typename Inner = StreamPtr>
class LayeredStream : public AsyncStream {
 public:
  boost::asio::awaitable<Status> flush() override { return below().flush(); }
  boost::asio::awaitable<Status> shutdown() override { return below().shutdown(); }
  Result<boost::asio::ip::tcp::endpoint> local_endpoint() const override { return below().local_endpoint(); }
  boost::asio::any_io_executor get_executor() override { return below().get_executor(); }

 protected:
  explicit LayeredStream(Inner inner) : inner_(std::forward<Inner>(inner)) {}

  AsyncStream& below() const {
    if constexpr (std::is_reference_v<Inner>) {
      return inner_;
    } else {
      return *inner_;
    }
  }

  Inner inner_;
};

}  // namespace kelvra
