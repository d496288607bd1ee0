// The configuration document: logging, rule files, name servers and control flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/error.hpp"

namespace kelvra::config {

// Read and validated; nothing in the engine uses its values.
struct Log {
  std::string level;
  std::string output;
};

// Rule files and GeoIP database, relative to the rule folder.
struct Acl {
  std::string main_rule_name;
  std::optional<std::string> manual_rule_name;
  std::optional<std::string> platform_rule_name;
  std::optional<std::string> geoip_name;
  std::optional<std::vector<std::string>> module;      // below the folder "module", in order
  std::optional<std::vector<std::string>> white_host;  // URL texts
  friend bool operator==(const Acl&, const Acl&) = default;
};

// A secure (DNS over TLS or HTTPS) and a bare (plain DNS) name-server text.
struct DnsPair {
  std::string secure;
  std::string bare;
  friend bool operator==(const DnsPair&, const DnsPair&) = default;
};

struct LocalDns {
  std::string strategy;  // checked when the engine starts, not here
  std::optional<std::string> direct_dns;
  std::optional<std::string> proxy_dns;
  friend bool operator==(const LocalDns&, const LocalDns&) = default;
};

struct Dns {
  DnsPair platform;
  std::optional<DnsPair> setting;
  LocalDns local_dns;
  friend bool operator==(const Dns&, const Dns&) = default;
};

struct ControlPanel {
  bool report_flow = true;
  bool report_log = false;
  std::int8_t proxy_mode = 0;  // rule fallback mode of the route decision
  friend bool operator==(const ControlPanel&, const ControlPanel&) = default;
};

struct Config {
  Log log;
  Acl acl;
  Dns dns;
  ControlPanel ctl;
};

// The rule files used when the configuration has no `acl` member: "default.conf",
// "acl_manual.conf" and "acl_platform.conf"; no GeoIP file, modules or white hosts.
Acl default_acl_config();

// The local DNS settings used when `dns` has no `local_dns` member: strategy
// "fake_dns" with a public resolver for direct and for proxied names.
LocalDns default_local_dns();

// The control flags used when the configuration has no `ctl` member.
ControlPanel default_control_panel();

// Reads the configuration document (the service's second argument).
// Failure: the JSON error of the configuration area.
Result<Config> read_config(std::string_view text);

}  // namespace kelvra::config
