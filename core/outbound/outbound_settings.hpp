// The parsed form of a server link: what the engine keeps as its focus outbound
// and what the connector and the protocol layers read.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/common/address.hpp"
#include "core/outbound/shadowsocks/method.hpp"

namespace kelvra::outbound {

enum class SsMode : std::uint8_t { TcpOnly = 1, UdpOnly = 2, TcpUdp = 3 };

using IdentityKeys = std::vector<std::vector<std::uint8_t>>;

struct SsServerConfig {
  Address server;
  shadowsocks::SsMethod method = shadowsocks::SsMethod::None;
  // For the AES methods of the 2022 edition only the user key (the text after the
  // last ":" of the link's password); for every other method the whole password.
  std::string password;
  std::vector<std::uint8_t> key;
  // Identity keys of multi-user 2022 servers, in link order; shared read-only.
  std::shared_ptr<const IdentityKeys> identity_keys = std::make_shared<const IdentityKeys>();
  std::optional<std::string> plugin;
  // Unset from links; the connector then waits 5 seconds.
  std::optional<std::chrono::milliseconds> connect_timeout;
  SsMode mode = SsMode::TcpUdp;
};

struct AnyTlsConfig {
  std::string client;
  std::string password;
  Address server;
  std::string sni;
  std::optional<std::vector<std::string>> alpn;
};

// An upstream SOCKS5 server; no link form produces it.
struct Socks5Config {
  Address server;
};

using OutboundSettings = std::variant<Socks5Config, SsServerConfig, AnyTlsConfig>;

// The server of whichever kind the settings are.
const Address& server_address(const OutboundSettings& settings);

enum class ShadowTlsMode : std::uint8_t {
  V2 = 0,
  V2Strict = 1,  // never produced by the option parser; refused by the connector
  V3 = 2,
};

struct ShadowTlsOptions {
  std::string password;
  std::string sni;
  std::optional<std::vector<std::string>> alpn;
  ShadowTlsMode mode = ShadowTlsMode::V3;
};

struct ObfsOptions {
  std::string path = "/";
  std::string host;
};

}  // namespace kelvra::outbound
