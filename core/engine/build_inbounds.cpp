/*
 * Turns the configured inbound list into servers with their sockets already bound, one slot per
 * protocol. For a socks, http or dns entry the loop in build_inbounds clears the slot, has Builder
 * parse the address, bind the sockets and wire the server to the shared context and focus slot,
 * then stores the result. Because binding happens here, a port already in use fails the build and
 * not the later run. The small server classes give the three kinds a common run(), which moves
 * their sockets out, so each server is good for one run only.
 */
#include "core/engine/build_inbounds.hpp"

#include <boost/asio/this_coro.hpp>

#include "core/common/address.hpp"
#include "core/common/error_kinds.hpp"
#include "core/inbound/dns/build_dns_resolver.hpp"
#include "core/inbound/dns/outbound_path.hpp"
#include "core/inbound/dns/server.hpp"
#include "core/inbound/http/http_server.hpp"
#include "core/inbound/socks/socks_server.hpp"
#include "core/inbound/tun/tun_inbound.hpp"
#include "core/net/tcp_listener.hpp"
#include "core/net/udp_socket.hpp"
#include "core/proxy/rule_target_connector.hpp"
#include "core/routing/context.hpp"

namespace kelvra::engine {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

constexpr std::size_t kUdpAssociationCapacity = 512;
constexpr std::chrono::seconds kUdpAssociationExpiry{300};

Error config_error(std::string detail) { return make_error(InboundErrorKind::ConfigErr, detail); }
Error io_failure(Error error) { return std::move(error).wrap(InboundErrorKind::Io); }

// "host:port" as a socket address: IPv4, or IPv6 in brackets.
std::optional<tcp::endpoint> parse_socket_address(const std::string& text, std::string& why) {
  // The last colon splits host from port, since an IPv6 host has colons of its own: "[::1]:1080"
  // gives "[::1]" and "1080".
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) {
    why = "invalid socket address syntax";
    return std::nullopt;
  }
  std::string host = text.substr(0, colon);
  const std::string port_text = text.substr(colon + 1);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  // make_address takes the bare form, so "[::1]" becomes "::1"; the flag remembers the brackets
  // for the check below.
  if (bracketed) host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  unsigned long port = 0;
  try {
    std::size_t used = 0;
    port = std::stoul(port_text, &used);
    // stoul stops at the first character that is not a digit, so used shows leftovers: "80x" reads
    // as 80 with used 2 of 3 and is refused. A value above 65535 would be cut by the cast below:
    // 65616 would become 80.
    if (used != port_text.size() || port > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    // An empty or non-numeric port makes stoul throw; that and the throw above both end in the one
    // syntax error below.
    ec = asio::error::invalid_argument;
  }
  // Without brackets the split is ambiguous: "::1:1080" would read as host "::1" and port 1080,
  // though the whole text is itself a valid IPv6 address.
  if (ec || (address.is_v6() && !bracketed)) {
    why = "invalid socket address syntax";
    return std::nullopt;
  }
  return tcp::endpoint(address, static_cast<std::uint16_t>(port));
}

Result<tcp::endpoint> listen_address(const inbound::Inbound& inbound, const std::string& server) {
  if (!inbound.listen || !inbound.port) return fail(config_error(server + " requires local address"));
  std::string why;
  auto endpoint = parse_socket_address(*inbound.listen + ":" + std::to_string(*inbound.port), why);
  if (!endpoint) return fail(config_error(server + " listen address parese err:" + why));
  return *endpoint;
}

class SocksInboundServer final : public inbound::InboundServer {
 public:
  explicit SocksInboundServer(socks::Server server) : server_(std::move(server)) {}
  asio::awaitable<Status> run() override { return socks::run_socks_server(std::move(server_)); }

 private:
  socks::Server server_;
};

class HttpInboundServer final : public inbound::InboundServer {
 public:
  HttpInboundServer(net::TcpListener listener, std::shared_ptr<http::HttpService> service)
      : listener_(std::move(listener)), service_(std::move(service)) {}
  asio::awaitable<Status> run() override { return http::http_accept_loop(std::move(listener_), service_); }

 private:
  net::TcpListener listener_;
  std::shared_ptr<http::HttpService> service_;
};

class DnsInboundServer final : public inbound::InboundServer {
 public:
  explicit DnsInboundServer(dns::DnsServer server) : server_(std::move(server)) {}
  asio::awaitable<Status> run() override { return dns::run_dns_server(std::move(server_)); }

 private:
  dns::DnsServer server_;
};

// Holds what the servers of one build share. Each method builds one kind and returns its first
// failure; sockets it has bound by then close with its locals.
struct Builder {
  asio::any_io_executor executor;
  std::shared_ptr<routing::AppContext> context;
  std::shared_ptr<proxy::FocusSlot> focus;

  Result<std::unique_ptr<inbound::InboundServer>> socks(const inbound::Inbound& inbound) {
    auto address = listen_address(inbound, "socks");
    if (!address) return fail(address.error());
    socks::SocksInboundConfig config;
    config.listen = SocketAddress{address->address(), address->port()};
    // UDP uses the same address and port number as TCP; the two protocols have separate port
    // spaces, so the binds do not clash.
    config.udp_bind = SocketAddress{address->address(), address->port()};
    config.mode = inbound::inbound_mode(inbound.network);
    config.udp_capacity = kUdpAssociationCapacity;
    config.udp_expiry = kUdpAssociationExpiry;
    // Bound in every mode: UDP clients open their association on it.
    auto listener = net::bind_tcp_listener(executor, context->options.accept, *address);
    if (!listener) return fail(io_failure(std::move(listener.error())));
    socks::Server server{.shared = {}, .listener = std::move(*listener)};
    if (config.udp_enabled()) {
      auto socket =
          net::bind_udp_listener(executor, context->options.accept, udp::endpoint(address->address(), address->port()));
      if (!socket) return fail(io_failure(std::move(socket.error())));
      server.udp_socket = std::make_shared<udp::socket>(std::move(*socket));
    }
    auto connector = proxy::make_rule_target_connector(context, focus);
    // The shared part is const once made, so config must be complete by here. The same connector
    // also backs the HTTP service inside it, so both go by one context and focus slot.
    server.shared = std::make_shared<const socks::SocksShared>(socks::SocksShared{
        config, connector, http::new_http_service(connector), std::make_shared<socks::UdpAssociateRegistry>(executor)});
    server.context = context;
    server.focus = focus;
    return std::make_unique<SocksInboundServer>(std::move(server));
  }

  Result<std::unique_ptr<inbound::InboundServer>> http(const inbound::Inbound& inbound) {
    auto address = listen_address(inbound, "http");
    if (!address) return fail(address.error());
    auto listener = net::bind_tcp_listener(executor, context->options.accept, *address);
    if (!listener) return fail(io_failure(std::move(listener.error())));
    auto service = http::new_http_service(proxy::make_rule_target_connector(context, focus));
    return std::make_unique<HttpInboundServer>(std::move(*listener), std::move(service));
  }

  Result<std::unique_ptr<inbound::InboundServer>> dns(const inbound::Inbound& inbound) {
    std::string text = "127.0.0.1:1053";
    if (inbound.listen && inbound.port) text = *inbound.listen + ":" + std::to_string(*inbound.port);
    std::string why;
    auto address = parse_socket_address(text, why);
    if (!address) return fail(config_error("local dns listen address parese err:" + why));
    const auto mode = inbound::inbound_mode(inbound.network);

    dns::LocalDnsParts parts{context->rules, context->fake_dns, context->options.connect, {}};
    // The proxied upstream reaches its name server through the focus outbound as it
    // stands at each opening.
    dns::FocusSnapshot snapshot = [focus = focus]() -> std::optional<outbound::OutboundSettings> {
      auto current = focus->load();
      if (!current) return std::nullopt;
      return current->settings;
    };
    parts.open_proxy_path = dns::outbound_path_opener(std::move(snapshot), context);
    // The resolver is built before any socket is bound, so a bad DNS setting fails without
    // touching the port.
    auto resolver = dns::build_dns_resolver(context->local_dns, executor, std::move(parts));
    if (!resolver) return fail(config_error(resolver.error().text()));

    dns::DnsServer server;
    server.resolver = std::move(*resolver);
    // This test and the one below each rule out one single-protocol mode, so a mode that is
    // neither Udp nor Tcp opens both sockets.
    if (mode != socks::InboundMode::Udp) {
      auto listener = net::bind_tcp_listener(executor, context->options.accept, *address);
      if (!listener) return fail(io_failure(std::move(listener.error())));
      server.tcp = std::move(*listener);
    }
    if (mode != socks::InboundMode::Tcp) {
      auto socket =
          net::bind_udp_listener(executor, net::AcceptOpts{}, udp::endpoint(address->address(), address->port()));
      if (!socket) return fail(io_failure(std::move(socket.error())));
      server.udp = std::make_shared<udp::socket>(std::move(*socket));
    }
    return std::make_unique<DnsInboundServer>(std::move(server));
  }
};

}  // namespace

asio::awaitable<Result<inbound::BuiltInbounds>> build_inbounds(std::vector<inbound::Inbound> inbounds,
                                                               std::shared_ptr<routing::AppContext> context,
                                                               std::shared_ptr<proxy::FocusSlot> focus) {
  auto executor = co_await asio::this_coro::executor;
  // The builder now owns context and focus; the tun branch below has to read them from it, as the
  // parameters have been moved from.
  Builder builder{std::move(executor), std::move(context), std::move(focus)};
  inbound::BuiltInbounds built;
  for (const auto& inbound : inbounds) {
    Result<std::unique_ptr<inbound::InboundServer>> server;
    std::unique_ptr<inbound::InboundServer>* slot = nullptr;
    if (inbound.protocol == "socks") {
      // A replaced server closes its sockets before the new one binds the same port.
      built.socks.reset();
      server = builder.socks(inbound);
      slot = &built.socks;
    } else if (inbound.protocol == "http") {
      built.http.reset();
      server = builder.http(inbound);
      slot = &built.http;
    } else if (inbound.protocol == "dns") {
      built.dns.reset();
      server = builder.dns(inbound);
      slot = &built.dns;
    } else if (inbound.protocol == "tun") {
      built.tun.reset();
      auto build = tun::build_tun_inbound(inbound, builder.context, builder.focus);
      // Only the tun build is a coroutine; the other kinds are built without suspending.
      server = co_await std::move(build);
      slot = &built.tun;
    } else if (inbound.protocol == "redir") {
      // A redir entry is accepted but builds no server; it must skip the store below, where slot
      // would be null.
      continue;
    } else {
      co_return fail(make_error(InboundErrorKind::NotSupportProtocol, inbound.protocol));
    }
    if (!server) co_return fail(std::move(server.error()));
    *slot = std::move(*server);
  }
  co_return built;
}

}  // namespace kelvra::engine
