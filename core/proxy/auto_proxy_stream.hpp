// The outbound side of one client connection: proxied through the focus outbound (and
// counted), or direct.
#pragma once

#include <memory>
#include <string>

#include "core/common/address.hpp"
#include "core/common/layered_stream.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/routing/flow_counter.hpp"
#include "core/routing/route_decision.hpp"

namespace kelvra::proxy {

// An outbound stream whose payload bytes are added to the engine's FlowCounter: bytes
// read to `downloaded`, bytes accepted by a write to `uploaded`.
class CountedStream final : public LayeredStream<> {
 public:
  CountedStream(StreamPtr inner, std::shared_ptr<routing::FlowCounter> counter)
      : LayeredStream(std::move(inner)), counter_(std::move(counter)) {}

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;
  boost::asio::awaitable<Status> wait_readable() override { return inner_->wait_readable(); }
  boost::asio::ip::tcp::socket* socket_to_watch() override { return inner_->socket_to_watch(); }
  std::size_t relay_buffer_size() const override { return inner_->relay_buffer_size(); }

 private:
  std::shared_ptr<routing::FlowCounter> counter_;
};

// Where the rule connector placed a connection, for the connection log.
struct Placement {
  Address target;
  routing::RouteDecision route;
  std::string outbound;  // "direct", or the focus outbound's tag
};

struct AutoProxyStream {
  StreamPtr stream;  // a CountedStream when proxied, a TcpStream when direct
  bool proxied = false;
  std::unique_ptr<Placement> placement = {};  // only while the connection log is on
};

}  // namespace kelvra::proxy
