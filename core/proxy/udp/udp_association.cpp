#include "core/proxy/udp/udp_association.hpp"

#include <array>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/app/route.hpp"
#include "core/engine/focus_slot.hpp"
#include "core/proxy/udp/proxied_udp.hpp"
#include "core/net/udp_socket.hpp"

namespace kelvra {

namespace asio = boost::asio;
using asio::ip::udp;
using Packet = std::pair<Address, std::vector<std::uint8_t>>;
using PacketChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, Packet)>;

std::size_t UdpEndpointHash::operator()(const udp::endpoint& e) const {
  std::size_t h = std::hash<std::string>{}(e.address().to_string());
  return h ^ (std::hash<std::uint16_t>{}(e.port()) << 1);
}

namespace {

constexpr std::size_t kReceiveBuffer = 65536;

// What one association task owns. Every coroutine of the task runs on its strand.
struct AssociationState {
  udp::endpoint client;
  std::shared_ptr<const AppContext> context;
  std::shared_ptr<const FocusSlot> focus;
  std::shared_ptr<UdpInboundWriter> writer;
  std::shared_ptr<KeepAliveChannel> keepalive;
  bool keepalive_flag = false;
  std::optional<udp::socket> direct_v4, direct_v6;
  std::unique_ptr<MonSocket> proxied;
  TaskHandle receive_v4, receive_v6, receive_proxied;
};

asio::awaitable<void> reply_to_client(AssociationState& state, const Address& source,
                                      std::span<const std::uint8_t> payload) {
  state.keepalive_flag = true;
  (void)co_await state.writer->send_to(state.client, source, payload);
}

asio::awaitable<void> receive_direct(std::shared_ptr<AssociationState> state, bool v6) {
  std::vector<std::uint8_t> buffer(kReceiveBuffer);
  for (;;) {
    auto& slot = v6 ? state->direct_v6 : state->direct_v4;
    if (!slot) co_return;
    udp::endpoint source;
    boost::system::error_code ec;
    std::size_t n = co_await slot->async_receive_from(asio::buffer(buffer), source,
                                                      asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      slot.reset();  // bound again by the next direct datagram of this family
      co_return;
    }
    SocketAddress from = SocketAddress::from(source);
    if (from.ip.is_v6() && from.ip.to_v6().is_v4_mapped())
      from.ip = asio::ip::make_address_v4(asio::ip::v4_mapped, from.ip.to_v6());
    co_await reply_to_client(*state, Address{from}, std::span(buffer).first(n));
  }
}

asio::awaitable<void> receive_proxied(std::shared_ptr<AssociationState> state) {
  std::vector<std::uint8_t> buffer(kReceiveBuffer);
  for (;;) {
    if (!state->proxied) co_return;
    auto received = co_await state->proxied->receive(buffer);
    if (!received) {
      state->proxied.reset();  // reopened by the next proxied datagram
      co_return;
    }
    co_await reply_to_client(*state, received->source, std::span(buffer).first(received->length));
  }
}

// A direct socket of one family: the options' bind address of that family, else the
// wildcard address, port chosen by the system.
Result<udp::socket> bind_outbound_udp_socket(asio::any_io_executor executor, bool v6,
                                             const ConnectOpts& options) {
  asio::ip::address local = v6 ? asio::ip::address(asio::ip::address_v6::any())
                               : asio::ip::address(asio::ip::address_v4::any());
  if (options.bind_addr && options.bind_addr->is_v6() == v6) local = *options.bind_addr;
  return bind_udp_with_options(std::move(executor), udp::endpoint(local, 0), options);
}

asio::awaitable<Status> send_direct(std::shared_ptr<AssociationState> state, const SocketAddress& target,
                                    std::span<const std::uint8_t> payload) {
  const bool v6 = target.ip.is_v6();
  auto& slot = v6 ? state->direct_v6 : state->direct_v4;
  if (!slot) {
    auto executor = co_await asio::this_coro::executor;
    auto bound = bind_outbound_udp_socket(executor, v6, state->context->options.connect);
    if (!bound) co_return fail(std::move(bound.error()));
    slot.emplace(std::move(*bound));
    (v6 ? state->receive_v6 : state->receive_v4) = spawn(executor, receive_direct(state, v6));
  }
  boost::system::error_code ec;
  co_await slot->async_send_to(asio::buffer(payload.data(), payload.size()), target.udp(),
                               asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  co_return Status{};
}

asio::awaitable<Status> handle_packet(std::shared_ptr<AssociationState> state, Packet packet) {
  auto& [target, payload] = packet;
  switch (co_await decide_route(*state->context, target)) {
    case RulePolicy::Reject: co_return Status{};
    case RulePolicy::Direct: {
      if (const auto* socket = std::get_if<SocketAddress>(&target))
        co_return co_await send_direct(state, *socket, payload);
      const auto& name = std::get<DomainName>(target);
      auto addresses = co_await bare_resolve(*state->context->dns, name.host);
      if (!addresses)
        co_return fail(io_other("dns lookup domain:" + name.host + ",failed,err:" + addresses.error().text()));
      auto chosen = std::find_if(addresses->begin(), addresses->end(),
                                 [](const asio::ip::address& a) { return a.is_v4(); });
      if (chosen == addresses->end()) chosen = addresses->begin();
      if (chosen == addresses->end())
        co_return fail(io_other("dns lookup domain:" + name.host + ",not found match ip"));
      co_return co_await send_direct(state, SocketAddress{*chosen, name.port}, payload);
    }
    default: break;
  }
  if (!state->proxied) {
    auto focus = state->focus->load();
    if (!focus) co_return fail(io_other("no focus outbound"));
    auto opened = co_await open_proxied_udp(*state->context, focus->settings);
    if (!opened) co_return fail(std::move(opened.error()));
    state->proxied = std::move(*opened);
    const auto this_executor = co_await asio::this_coro::executor;
    state->receive_proxied = spawn(this_executor, receive_proxied(state));
  }
  auto sent = co_await state->proxied->send(target, payload);
  if (!sent) {
    state->receive_proxied.abort();
    state->proxied.reset();
  }
  co_return sent;
}

asio::awaitable<void> keepalive_ticks(std::shared_ptr<AssociationState> state) {
  const auto this_executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(this_executor);
  for (;;) {
    if (state->keepalive_flag && state->keepalive->try_send(boost::system::error_code{}, state->client))
      state->keepalive_flag = false;
    timer.expires_after(std::chrono::seconds(1));
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

asio::awaitable<void> association_task(std::shared_ptr<AssociationState> state,
                                       std::shared_ptr<PacketChannel> packets) {
  const auto this_executor = co_await asio::this_coro::executor;
  TaskHandle ticks = spawn(this_executor, keepalive_ticks(state));
  for (;;) {
    boost::system::error_code ec;
    Packet packet = co_await packets->async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    (void)co_await handle_packet(state, std::move(packet));  // a lost datagram is not reported
  }
  state->receive_v4.abort();
  state->receive_v6.abort();
  state->receive_proxied.abort();
}

}  // namespace

struct UdpAssociationManager::Association {
  TaskHandle task;
  std::shared_ptr<PacketChannel> packets;
  ~Association() {
    if (packets) packets->close();
  }
};

UdpAssociationManager::UdpAssociationManager(std::shared_ptr<const AppContext> context,
                                             std::shared_ptr<const FocusSlot> focus,
                                             std::shared_ptr<UdpInboundWriter> writer,
                                             asio::any_io_executor executor,
                                             std::optional<std::chrono::seconds> time_to_live,
                                             std::optional<std::size_t> capacity,
                                             LruTable<int, int>::NowFunction now)
    : context_(std::move(context)),
      focus_(std::move(focus)),
      writer_(std::move(writer)),
      executor_(std::move(executor)),
      time_to_live_(time_to_live.value_or(std::chrono::seconds(300))),
      keepalive_(std::make_shared<KeepAliveChannel>(executor_, kKeepAliveQueue)),
      table_(capacity.value_or(kUnlimited), time_to_live_, std::move(now)) {}

UdpAssociationManager::~UdpAssociationManager() { keepalive_->close(); }

Status UdpAssociationManager::send_to(const udp::endpoint& client, Address target,
                                      std::vector<std::uint8_t> payload) {
  auto full = [] { return fail(io_other("udp relay channel full")); };
  if (auto* found = table_.get(client)) {
    if (!(*found)->packets->try_send(boost::system::error_code{}, Packet{std::move(target), std::move(payload)}))
      return full();
    return {};
  }
  auto association = std::make_shared<Association>();
  association->packets = std::make_shared<PacketChannel>(executor_, kQueueLength);
  auto state = std::make_shared<AssociationState>();
  state->client = client;
  state->context = context_;
  state->focus = focus_;
  state->writer = writer_;
  state->keepalive = keepalive_;
  if (!association->packets->try_send(boost::system::error_code{}, Packet{std::move(target), std::move(payload)}))
    return full();
  association->task = spawn(executor_, association_task(state, association->packets));
  table_.insert(client, std::move(association));
  return {};
}

void UdpAssociationManager::keep_alive(const udp::endpoint& client) { (void)table_.get(client); }

void UdpAssociationManager::cleanup_expired() { table_.purge_expired(); }

void UdpAssociationManager::remove_client(const asio::ip::address& client_ip) {
  std::vector<udp::endpoint> gone;
  table_.for_each([&](const udp::endpoint& key, const auto&) {
    if (key.address() == client_ip) gone.push_back(key);
  });
  for (const auto& key : gone) table_.erase(key);
}

}  // namespace kelvra
