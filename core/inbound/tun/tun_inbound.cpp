/*
 * Builds the tun server in steps: parse the fixed addresses, open the device with the routes and
 * DNS switched on, set up the packet stack over it, then put both into a TunInboundServer. The
 * server keeps the device for its whole life but hands the stack to the packet loop in run(), so
 * it holds the translation table through a pointer of its own. A device that cannot be opened is
 * reported as TunErr, a stack that cannot be set up as Io.
 */
#include "core/inbound/tun/tun_inbound.hpp"

#include <boost/asio/this_coro.hpp>

#include "core/common/error_kinds.hpp"
#include "core/inbound/tun/tun_stack.hpp"
#include "core/proxy/rule_target_connector.hpp"
#include "core/routing/context.hpp"
#include "platform/tun_device.hpp"

namespace kelvra::tun {

namespace {

namespace asio = boost::asio;

constexpr std::chrono::seconds kUdpAssociationExpiry{300};
constexpr std::size_t kUdpAssociationCapacity = 512;

struct Network {
  asio::ip::address_v4 address;
  std::uint8_t prefix_length;
};

// "a.b.c.d/n"; the texts handed in here are the fixed ones above.
Network parse_network(std::string_view text) {
  const auto slash = text.find('/');
  return {asio::ip::make_address_v4(std::string(text.substr(0, slash))),
          static_cast<std::uint8_t>(std::stoi(std::string(text.substr(slash + 1))))};
}

SocketAddress parse_socket_address(std::string_view text) {
  const auto colon = text.rfind(':');
  return SocketAddress{asio::ip::make_address(std::string(text.substr(0, colon))),
                       static_cast<std::uint16_t>(std::stoi(std::string(text.substr(colon + 1))))};
}

class TunInboundServer final : public TunInbound {
 public:
  TunInboundServer(std::shared_ptr<platform::TunDevice> device, TunStack stack)
      : device_(std::move(device)), nat_(stack.tcp.nat), stack_(std::move(stack)) {}

  // Consumes the stack, so a server can run once. A failure of the loop comes back wrapped as
  // InboundErrorKind::Io.
  asio::awaitable<Status> run() override {
    // The loop owns the stack from here; the adapter stays until this server goes.
    auto loop = run_tun_stack(std::move(*stack_));
    auto ended = co_await std::move(loop);
    stack_.reset();
    if (!ended) co_return fail(std::move(ended.error()).wrap(InboundErrorKind::Io));
    co_return ended;
  }

  std::shared_ptr<const NatTable> translation_table() const override { return nat_; }

 private:
  std::shared_ptr<platform::TunDevice> device_;
  // Must stay declared before stack_: members are initialized in declaration order, and the
  // constructor copies this pointer out of the stack before moving the stack away.
  std::shared_ptr<const NatTable> nat_;
  // Empty after run() has ended, while nat_ still answers translation_table().
  std::optional<TunStack> stack_;
};

}  // namespace

asio::awaitable<Result<std::unique_ptr<inbound::InboundServer>>> build_tun_inbound(
    const inbound::Inbound& inbound, const std::shared_ptr<routing::AppContext>& context,
    const std::shared_ptr<proxy::FocusSlot>& focus) {
  if (!inbound.settings) co_return fail(make_error(InboundErrorKind::TunErr, "wintun dll path not config"));
  // The parameters are references; these copies in the coroutine frame keep both objects alive
  // across the waits below.
  const std::shared_ptr<routing::AppContext> ctx = context;
  const std::shared_ptr<proxy::FocusSlot> slot = focus;
  const Network network = parse_network(kAdapterNetwork);
  const SocketAddress dns = parse_socket_address(kAdapterDns);

  platform::TunSettings device_settings{.device_node = *inbound.settings,
                                        .name = kAdapterName,
                                        .address = network.address,
                                        .prefix_length = network.prefix_length,
                                        .route_all = true,
                                        .set_system_dns = true,
                                        .dns_server = dns.ip.to_v4(),
                                        .offload = true};
  auto executor = co_await asio::this_coro::executor;
  auto opened = platform::TunDevice::open(executor, device_settings);
  if (!opened) co_return fail(make_error(InboundErrorKind::TunErr, "create tun failed :" + opened.error()));
  std::shared_ptr<platform::TunDevice> device = std::move(*opened);
  // The packet side lives as long as the device that it belongs to.
  std::shared_ptr<platform::PacketDevice> adapter(device, &device->packets());

  // Fields not named here keep their defaults: 10 seconds for a DNS query, 64 relays at once and a
  // translation table sweep every 5 seconds.
  TunStackSettings settings{.tcp = {.adapter_address = network.address,
                                    .prefix_length = network.prefix_length,
                                    .device_name = kAdapterName,
                                    .accept_options = ctx->options.accept},
                            .dns_addr = dns,
                            .local_dns_addr = parse_socket_address(kLocalDnsServer),
                            .udp_time_to_live = kUdpAssociationExpiry,
                            .udp_capacity = kUdpAssociationCapacity};
  auto connector = proxy::make_rule_target_connector(ctx, slot);
  auto setup = setup_tun_stack(adapter, std::move(settings), ctx, slot, std::move(connector));
  auto stack = co_await std::move(setup);
  if (!stack) co_return fail(std::move(stack.error()).wrap(InboundErrorKind::Io));
  std::unique_ptr<inbound::InboundServer> server =
      std::make_unique<TunInboundServer>(std::move(device), std::move(*stack));
  co_return server;
}

}  // namespace kelvra::tun
