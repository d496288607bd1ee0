#include "core/outbound/server_link.hpp"

#include <boost/asio/ip/address.hpp>

#include "core/common/base64.hpp"
#include "core/common/error_kinds.hpp"
#include "core/common/utf8.hpp"
#include "core/outbound/link_url.hpp"
#include "core/outbound/shadowsocks/server_config.hpp"

namespace kelvra::outbound {
namespace {

constexpr std::uint16_t kDefaultSsPort = 8388;
constexpr std::uint16_t kDefaultAnyTlsPort = 443;

Error link_error(std::string_view detail) { return make_error(OutboundErrorKind::UrlParseError, detail); }

Result<LinkUrl> parse_url(std::string_view link) {
  auto url = parse_link_url(link);
  if (!url) return fail(link_error("url:" + redact_link(link) + ",err:" + url.error()));
  return std::move(*url);
}

// Host and port as a server address: an IP literal is a socket address, anything
// else a domain name.
Result<Address> server_of(const LinkUrl& url, std::uint16_t default_port) {
  const std::string& host = *url.host;
  const std::uint16_t port = url.port.value_or(default_port);
  std::string_view literal = host;
  if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']')
    literal = literal.substr(1, literal.size() - 2);
  boost::system::error_code ec;
  const auto ip = boost::asio::ip::make_address(std::string(literal), ec);
  if (!ec) return Address{SocketAddress{ip, port}};
  if (host.starts_with('[') || host.find(':') != std::string::npos) return fail(link_error("invalid server addr"));
  return Address{DomainName{host, port}};
}

Result<SsServerConfig> parse_ss_url_at(std::string_view link) {
  auto url = parse_url(link);
  if (!url) return fail(std::move(url.error()));

  std::string method_name;
  std::string password;
  if (!url->username.empty()) {
    auto user = percent_decode_utf8(url->username);
    if (!user) return fail(link_error("invalid auth info"));
    if (url->password) {
      auto pass = percent_decode_utf8(*url->password);
      if (!pass) return fail(link_error("invalid auth info"));
      method_name = std::move(*user);
      password = std::move(*pass);
    } else {
      auto decoded = base64_decode(*user, Base64Alphabet::UrlSafe);
      if (!decoded) return fail(link_error("invalid user info"));
      std::string info(decoded->begin(), decoded->end());
      if (!is_valid_utf8(info)) return fail(link_error("invalid auth info"));
      const auto colon = info.find(':');
      if (colon == std::string::npos) return fail(link_error("invalid user info"));
      method_name = info.substr(0, colon);
      password = info.substr(colon + 1);
    }
  } else {
    // Legacy form: the whole "method:password@host:port" is base64 in the host position.
    if (!url->host || url->host->empty()) return fail(link_error("miss host "));
    auto decoded = base64_decode(*url->host, Base64Alphabet::UrlSafe);
    if (!decoded) return fail(link_error("invalid server"));
    std::string inner(decoded->begin(), decoded->end());
    if (!is_valid_utf8(inner)) return fail(link_error("invalid server"));
    // The decoded text is shorter than the host it came from, so this ends.
    return parse_ss_url_at("ss://" + inner);
  }

  if (!url->host || url->host->empty()) return fail(link_error("miss host"));
  auto server = server_of(*url, kDefaultSsPort);
  if (!server) return fail(std::move(server.error()));

  const auto method = shadowsocks::find_method(method_name);
  if (!method) return fail(make_error(OutboundErrorKind::ParseMethodErr, method_name));

  auto config = shadowsocks::split_identity_keys(std::move(*server), *method, password);
  if (!config) return fail(std::move(config.error()));

  if (url->query) {
    auto pairs = parse_form_query(*url->query);
    if (!pairs) return fail(link_error("invalid plugin addr"));
    for (auto& [key, value] : *pairs) {
      if (key == "plugin") {
        config->plugin = std::move(value);
      } else if (key == "model") {
        config->mode = value == "tcp_udp" ? SsMode::TcpUdp : value == "udp_only" ? SsMode::UdpOnly : SsMode::TcpOnly;
      }
    }
  }
  return config;
}

}  // namespace

Result<SsServerConfig> parse_ss_url(std::string_view link) { return parse_ss_url_at(link); }

Result<AnyTlsConfig> parse_atls_url(std::string_view link) {
  auto url = parse_url(link);
  if (!url) return fail(std::move(url.error()));

  AnyTlsConfig config;
  auto client = percent_decode_utf8(url->username);
  config.client = client && !client->empty() ? std::move(*client) : std::string(kDefaultAnyTlsClient);
  if (!url->password) return fail(link_error("no password"));
  config.password = *url->password;

  if (!url->host || url->host->empty()) return fail(link_error("miss host"));
  auto server = server_of(*url, kDefaultAnyTlsPort);
  if (!server) return fail(std::move(server.error()));
  config.server = std::move(*server);

  bool has_sni = false;
  if (url->query) {
    auto pairs = parse_form_query(*url->query);
    if (!pairs) return fail(link_error("invalid query addr"));
    for (auto& [key, value] : *pairs) {
      if (key == "alpn") {
        std::vector<std::string> names;
        std::size_t start = 0;
        while (true) {
          const auto comma = value.find(',', start);
          names.push_back(value.substr(start, comma - start));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
        config.alpn = std::move(names);
      } else if (key == "sni") {
        config.sni = std::move(value);
        has_sni = true;
      }
    }
  }
  if (!has_sni) return fail(link_error("sni must"));
  return config;
}

Result<OutboundSettings> parse_server_link(std::string_view link) {
  if (link.size() < 5) return fail(link_error("not support protocol:" + redact_link(link)));
  if (link.starts_with("ss://")) {
    auto config = parse_ss_url(link);
    if (!config) return fail(std::move(config.error()));
    return OutboundSettings{std::move(*config)};
  }
  if (link.starts_with("atls://")) {
    auto config = parse_atls_url(link);
    if (!config) return fail(std::move(config.error()));
    return OutboundSettings{std::move(*config)};
  }
  if (link.starts_with("socks://")) return fail(link_error("todo"));
  return fail(link_error("not support protocol:" + redact_link(link)));
}

const Address& server_address(const OutboundSettings& settings) {
  return std::visit([](const auto& s) -> const Address& { return s.server; }, settings);
}

}  // namespace kelvra::outbound
