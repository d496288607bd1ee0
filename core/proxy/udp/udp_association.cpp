#include "core/proxy/udp/udp_association.hpp"

#include <algorithm>
#include <array>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/net/udp_socket.hpp"
#include "core/proxy/focus_slot.hpp"
#include "core/proxy/udp/proxied_udp.hpp"
#include "core/routing/route.hpp"

namespace kelvra::proxy {

namespace asio = boost::asio;
using asio::ip::udp;
using Packet = std::pair<Address, std::vector<std::uint8_t>>;
using PacketChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Packet)>;

std::size_t UdpEndpointHash::operator()(const udp::endpoint& e) const {
  std::size_t h = std::hash<std::string>{}(e.address().to_string());
  return h ^ (std::hash<std::uint16_t>{}(e.port()) << 1);
}

namespace {

constexpr std::size_t kReceiveBuffer = 65536;

// A loop that runs beside the association task on the task's own strand, so that it shares
// the task's state without locks and without a strand of its own. Start and stop it on that
// strand only; stopping cancels the loop at its current wait.
class SideLoop {
 public:
  SideLoop() = default;
  SideLoop(const SideLoop&) = delete;
  SideLoop& operator=(const SideLoop&) = delete;
  ~SideLoop() { stop(); }

  void start(const asio::any_io_executor& strand, asio::awaitable<void> loop) {
    stop();
    auto running = std::make_shared<Running>();
    asio::co_spawn(
        strand, std::move(loop),
        asio::bind_cancellation_slot(running->signal.slot(), [running](std::exception_ptr) { running->ended = true; }));
    running_ = std::move(running);
  }

  void stop() {
    if (running_ && !running_->ended) running_->signal.emit(asio::cancellation_type::terminal);
    running_.reset();
  }

 private:
  struct Running {
    asio::cancellation_signal signal;
    bool ended = false;
  };
  std::shared_ptr<Running> running_;
};

// Direct sockets, one per address family, and one more per family bound to the loopback
// address for loopback targets: a socket pinned to the outbound interface cannot reach them.
constexpr std::size_t kDirectSlots = 4;

std::size_t direct_slot(const asio::ip::address& target) {
  return (target.is_v6() ? 1u : 0u) + (target.is_loopback() ? 2u : 0u);
}

// What one association task owns; the task and its side loops run on one strand.
struct AssociationState {
  udp::endpoint client;
  std::shared_ptr<const routing::AppContext> context;
  std::shared_ptr<const FocusSlot> focus;
  std::shared_ptr<UdpInboundWriter> writer;
  std::shared_ptr<KeepAliveChannel> keepalive;
  bool keepalive_flag = false;
  // Each path is shared with the loop that receives on it, so that closing a path while
  // its loop unwinds leaves nothing dangling.
  std::array<std::shared_ptr<udp::socket>, kDirectSlots> direct;
  std::shared_ptr<MonSocket> proxied;
};

// The loops beside the task. They live in the task's frame, so they all stop when the task
// ends, however it ends (channel closed, or the task aborted).
struct SideLoops {
  std::array<SideLoop, kDirectSlots> direct;
  SideLoop proxied;
  SideLoop keepalive;
};

asio::awaitable<void> reply_to_client(AssociationState& state, const Address& source,
                                      std::span<const std::uint8_t> payload) {
  state.keepalive_flag = true;
  const Status delivered = co_await state.writer->send_to(state.client, source, payload);
  (void)delivered;  // an answer the client cannot take is lost
}

// Hands the answers of one direct socket to the client until a receive fails; the slot is
// then emptied, and the next datagram of its kind binds a new socket.
asio::awaitable<void> receive_direct(std::shared_ptr<AssociationState> state, std::size_t slot,
                                     std::shared_ptr<udp::socket> socket) {
  std::vector<std::uint8_t> buffer(kReceiveBuffer);
  for (;;) {
    udp::endpoint source;
    boost::system::error_code ec;
    const std::size_t n = co_await socket->async_receive_from(asio::buffer(buffer), source,
                                                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (state->direct[slot] == socket) state->direct[slot].reset();
      co_return;
    }
    const Address from{SocketAddress::from(source)};
    co_await reply_to_client(*state, from, std::span(buffer).first(n));
  }
}

// The same for the proxied path; the next proxied datagram opens a new one.
asio::awaitable<void> receive_proxied(std::shared_ptr<AssociationState> state, std::shared_ptr<MonSocket> path) {
  std::vector<std::uint8_t> buffer(kReceiveBuffer);
  for (;;) {
    auto received = co_await path->receive(buffer);
    if (!received) {
      if (state->proxied == path) state->proxied.reset();
      co_return;
    }
    co_await reply_to_client(*state, received->source, std::span(buffer).first(received->length));
  }
}

// Every second: when answers went to the client since the last report, the client's address
// goes to the owner, which refreshes the association. A full channel is tried again later.
asio::awaitable<void> keepalive_ticks(std::shared_ptr<AssociationState> state) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  for (;;) {
    if (state->keepalive_flag && state->keepalive->try_send(boost::system::error_code{}, state->client))
      state->keepalive_flag = false;
    timer.expires_after(std::chrono::seconds(1));
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

asio::awaitable<Status> send_direct(const std::shared_ptr<AssociationState>& state, SideLoops& loops,
                                    const SocketAddress& target, std::span<const std::uint8_t> payload) {
  const std::size_t slot = direct_slot(target.ip);
  std::shared_ptr<udp::socket> socket = state->direct[slot];
  if (!socket) {
    const auto strand = co_await asio::this_coro::executor;
    auto bound = net::bind_outbound_udp_socket(strand, target.ip, state->context->options.connect);
    if (!bound) co_return fail(std::move(bound.error()));
    socket = std::make_shared<udp::socket>(std::move(*bound));
    state->direct[slot] = socket;
    loops.direct[slot].start(strand, receive_direct(state, slot, socket));
  }
  const udp::endpoint destination = target.udp();
  boost::system::error_code ec;
  co_await socket->async_send_to(asio::buffer(payload.data(), payload.size()), destination,
                                 asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));  // the socket stays
  co_return Status{};
}

// A name target of a direct datagram: the first IPv4 address of the answer, else the first
// IPv6 address, looked up for this datagram alone.
asio::awaitable<Result<SocketAddress>> resolve_direct(const routing::AppContext& context, const DomainName& name) {
  auto addresses = co_await net::bare_resolve(*context.dns, name.host);
  if (!addresses)
    co_return fail(io_other("dns lookup domain:" + name.host + ",failed,err:" + addresses.error().text()));
  auto chosen =
      std::find_if(addresses->begin(), addresses->end(), [](const asio::ip::address& a) { return a.is_v4(); });
  if (chosen == addresses->end()) chosen = addresses->begin();
  if (chosen == addresses->end()) co_return fail(io_other("dns lookup domain:" + name.host + ",not found match ip"));
  co_return SocketAddress{*chosen, name.port};
}

asio::awaitable<Status> send_proxied(const std::shared_ptr<AssociationState>& state, SideLoops& loops,
                                     const Address& target, std::span<const std::uint8_t> payload) {
  if (!state->proxied) {
    // The focus outbound is read only here: an open path keeps its server until it fails.
    const auto focus = state->focus->load();
    if (!focus) co_return fail(io_other("no focus outbound"));
    auto opened = co_await open_proxied_udp(*state->context, focus->settings);
    if (!opened) co_return fail(std::move(opened.error()));
    state->proxied = std::move(*opened);
    const auto strand = co_await asio::this_coro::executor;
    loops.proxied.start(strand, receive_proxied(state, state->proxied));
  }
  const std::shared_ptr<MonSocket> path = state->proxied;
  auto sent = co_await path->send(target, payload);
  if (!sent && state->proxied == path) {
    loops.proxied.stop();
    state->proxied.reset();
  }
  co_return sent;
}

asio::awaitable<Status> handle_packet(const std::shared_ptr<AssociationState>& state, SideLoops& loops,
                                      const Packet& packet) {
  const auto& [target, payload] = packet;
  const routing::RouteDecision decision = co_await routing::decide_route(*state->context, target);
  const rules::RulePolicy policy = decision.policy;
  switch (policy) {
    case rules::RulePolicy::Reject: co_return Status{};
    case rules::RulePolicy::Direct: {
      if (const auto* socket = std::get_if<SocketAddress>(&target))
        co_return co_await send_direct(state, loops, *socket, payload);
      auto resolved = co_await resolve_direct(*state->context, std::get<DomainName>(target));
      if (!resolved) co_return fail(std::move(resolved.error()));
      co_return co_await send_direct(state, loops, *resolved, payload);
    }
    default: co_return co_await send_proxied(state, loops, target, payload);
  }
}

asio::awaitable<void> association_task(std::shared_ptr<AssociationState> state,
                                       std::shared_ptr<PacketChannel> packets) {
  const auto strand = co_await asio::this_coro::executor;
  SideLoops loops;
  loops.keepalive.start(strand, keepalive_ticks(state));
  for (;;) {
    boost::system::error_code ec;
    Packet packet = co_await packets->async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    const Status handled = co_await handle_packet(state, loops, packet);
    (void)handled;  // a lost datagram is not reported
  }
}

// Associations run on strands of their own, side by side: a strand made over the owner's
// strand would run them all one at a time on the owner's.
asio::any_io_executor unwrapped(asio::any_io_executor executor) {
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) return strand->get_inner_executor();
  return executor;
}

}  // namespace

struct UdpAssociationManager::Association {
  runtime::TaskHandle task;
  std::shared_ptr<PacketChannel> packets;
  ~Association() {
    if (packets) packets->close();
  }
};

UdpAssociationManager::UdpAssociationManager(std::shared_ptr<const routing::AppContext> context,
                                             std::shared_ptr<const FocusSlot> focus,
                                             std::shared_ptr<UdpInboundWriter> writer, asio::any_io_executor executor,
                                             std::optional<std::chrono::seconds> time_to_live,
                                             std::optional<std::size_t> capacity, LruTable<int, int>::NowFunction now)
    : context_(std::move(context)),
      focus_(std::move(focus)),
      writer_(std::move(writer)),
      executor_(unwrapped(std::move(executor))),
      time_to_live_(time_to_live.value_or(std::chrono::seconds(300))),
      keepalive_(std::make_shared<KeepAliveChannel>(executor_, kKeepAliveQueue)),
      table_(capacity.value_or(kUnlimited), time_to_live_, std::move(now)) {}

UdpAssociationManager::~UdpAssociationManager() { keepalive_->close(); }

Status UdpAssociationManager::send_to(const udp::endpoint& client, Address target, std::vector<std::uint8_t> payload) {
  auto full = [] { return fail(io_other("udp relay channel full")); };
  if (auto* found = table_.get(client)) {
    if (!(*found)->packets->try_send(boost::system::error_code{}, Packet{std::move(target), std::move(payload)}))
      return full();
    return {};
  }
  auto association = std::make_shared<Association>();
  association->packets = std::make_shared<PacketChannel>(executor_, kQueueLength);
  if (!association->packets->try_send(boost::system::error_code{}, Packet{std::move(target), std::move(payload)}))
    return full();
  auto state = std::make_shared<AssociationState>();
  state->client = client;
  state->context = context_;
  state->focus = focus_;
  state->writer = writer_;
  state->keepalive = keepalive_;
  association->task = runtime::spawn(executor_, association_task(std::move(state), association->packets));
  table_.insert(client, std::move(association));
  return {};
}

void UdpAssociationManager::keep_alive(const udp::endpoint& client) { (void)table_.get(client); }

void UdpAssociationManager::cleanup_expired() { table_.purge_expired(); }

void UdpAssociationManager::remove_clients(const std::function<bool(const asio::ip::address&)>& gone) {
  std::vector<udp::endpoint> ended;
  table_.for_each([&](const udp::endpoint& key, const auto&) {
    if (gone(key.address())) ended.push_back(key);
  });
  for (const auto& key : ended) table_.erase(key);
}

asio::awaitable<Status> UdpAssociationManager::run_expiry() {
  const auto this_executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(this_executor);
  for (;;) {
    cleanup_expired();
    timer.expires_after(time_to_live());
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
  }
}

asio::awaitable<Status> UdpAssociationManager::run_keep_alive() {
  for (;;) {
    boost::system::error_code ec;
    auto client = co_await keepalive_channel().async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
    keep_alive(client);
  }
}

}  // namespace kelvra::proxy
