/*
 * Builds the engine's errors from constant text tables and switches. A kind's numeric value picks
 * its table row, and make_error joins that row's prefix to the detail; config kinds have their
 * formats in a switch instead. The SOCKS builders put a protocol byte into the text, and for
 * replies into the kind chain as well. outbound_debug_form goes the other way: it finds the
 * outbound kind on the chain and takes the prefix off the text again.
 */
#include "core/common/error_kinds.hpp"

#include <array>
#include <cstdio>

namespace kelvra {

namespace {

struct KindText {
  std::string_view name;    // the kind's name in debugging forms (wire-exact, see the header)
  std::string_view prefix;  // what stands before the detail
};

// Rows are found by the numeric value of OutboundErrorKind, with no bounds check, so their order
// and number must follow the enum. The name column can differ from the enumerator:
// NotSupportProtocol prints as "NotSupportProtocal".
constexpr std::array<KindText, 9> kOutbound{{
    {"UrlParseError", "parse outbound setting err:"},
    {"ParseMethodErr", "parse cipher kind err:"},
    {"TransConfig", "parse config from outbound config err:"},
    {"FoundFocusByTag", "can't found focus outbound by tag:"},
    {"NoFocus", "can't found focus outbound "},
    {"SetOutboundList", "set out bound list:"},
    {"NotSupportProtocal", "not support protocal:"},
    {"ShadowTlsErr", "shadow tls  protocal innner err:"},
    {"AnyTlsErr", "anytls  protocal innner err:"},
}};

// Indexed by EngineErrorKind, in enum order. An empty row makes make_error return the detail
// alone, which suits kinds that normally wrap another error's text.
constexpr std::array<std::string_view, 16> kEngine{{
    "",                            // Join
    "",                            // ConfigErr
    "load acl rule file failed:",  // LoadAclRule
    "log setup failed:",           // LogSetup
    "dns resolve domian ",         // DnsResolve (+ name + " failed")
    "",                            // OutboundErr
    "",                            // InboundErr
    "ping relay not found tag ",   // PingRelayNotFound
    "api server error:",           // ApiServer
    "setup env failed:",           // SetupEnv
    "",                            // Io
    "not support feature for ",    // NotSupportFeature
    "TODO  for ",                  // Todo
    "dns query failed",            // DnsQueryFailed
    "ignore",                      // Ignore
    "unknow",                      // Unknown
}};

// Indexed by InboundErrorKind under the same order rule; the row for NoFocusOutbound is a whole
// text, not a prefix.
constexpr std::array<std::string_view, 11> kInbound{{
    "tun inbound err:",
    "parse config from inboundbound config err:",
    "not support inboundbound protocol :",
    "no focus outbound",
    "inbound auth check failed :",
    "",  // Socks5Err
    "",  // Socks4Err
    "",  // Io
    "",  // Join
    "",  // HttpErr
    "local dns err:",
}};

std::string concat(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

}  // namespace

std::string hex_byte(std::uint8_t value) {
  // The longest result, "0xff", takes five bytes with its terminator.
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(value));
  return buf;
}

Error make_error(OutboundErrorKind kind, std::string_view detail) {
  const auto& entry = kOutbound[static_cast<std::size_t>(kind)];
  // NoFocus drops any detail passed in, and its text keeps the trailing blank of the prefix.
  if (kind == OutboundErrorKind::NoFocus) return Error(kind, std::string(entry.prefix));
  return Error(kind, concat(entry.prefix, detail));
}

Error make_error(EngineErrorKind kind, std::string_view detail) {
  std::string_view prefix = kEngine[static_cast<std::size_t>(kind)];
  switch (kind) {
    // The one engine kind with text on both sides of the detail: "a.test" gives "dns resolve
    // domian a.test failed".
    case EngineErrorKind::DnsResolve: return Error(kind, concat(prefix, detail, " failed"));
    // These four show the table text alone and ignore the detail, so the ping relay text ends in
    // its blank.
    case EngineErrorKind::PingRelayNotFound:
    case EngineErrorKind::DnsQueryFailed:
    case EngineErrorKind::Ignore:
    case EngineErrorKind::Unknown: return Error(kind, std::string(prefix));
    default: return Error(kind, concat(prefix, detail));
  }
}

Error make_error(ConfigErrorKind kind, std::string_view detail) {
  switch (kind) {
    case ConfigErrorKind::ConfigFileNotFound: return Error(kind, concat("not found config file for `", detail, "`"));
    case ConfigErrorKind::JsonParam: return Error(kind, concat("json param error:`", detail, "`"));
    case ConfigErrorKind::QuotedText:
    case ConfigErrorKind::QuotedDetail: return Error(kind, concat("`", detail, "`"));
    // Join and Json leave the switch and take the detail unchanged as their text.
    case ConfigErrorKind::Join:
    case ConfigErrorKind::Json: break;
  }
  return Error(kind, std::string(detail));
}

Error make_error(InboundErrorKind kind, std::string_view detail) {
  std::string_view prefix = kInbound[static_cast<std::size_t>(kind)];
  if (kind == InboundErrorKind::NoFocusOutbound) return Error(kind, std::string(prefix));
  return Error(kind, concat(prefix, detail));
}

Error json_error(std::string_view message, std::size_t line, std::size_t column) {
  std::string text(message);
  if (line != 0)
    text.append(" at line ").append(std::to_string(line)).append(" column ").append(std::to_string(column));
  return Error(ConfigErrorKind::Json, std::move(text));
}

std::string fmt_socks5_reply(std::uint8_t code) {
  switch (code) {
    case 1: return "General failure";
    case 2: return "Connection not allowed";
    case 3: return "Network unreachable";
    case 4: return "Host unreachable";
    case 5: return "Connection refused";
    case 6: return "TTL expired";
    case 7: return "Command not supported";
    case 8: return "Address type not supported";
    // std::to_string promotes the byte to int, so it prints as a number: code 9 gives "Other reply
    // (9)". Code 0 also lands here.
    default: return "Other reply (" + std::to_string(code) + ")";
  }
}

std::string fmt_socks4_result(std::uint8_t code) {
  switch (code) {
    case 90: return "request granted";
    case 91: return "request rejected or failed";
    case 92: return "request rejected because SOCKS server cannot connect to identd on the client";
    case 93: return "request rejected because the client program and identd report different user-ids";
    default: return "other result code " + std::to_string(code);
  }
}

Error socks4_version_error(std::uint8_t version) {
  return Error(Socks4ErrorKind::UnsupportedVersion, "unsupported socks version " + hex_byte(version));
}
Error socks4_command_error(std::uint8_t command) {
  return Error(Socks4ErrorKind::UnsupportedCommand, "unsupported command " + hex_byte(command));
}
Error socks4_reply_error(std::uint8_t code) {
  // The byte itself becomes the inner kind and Reply is wrapped around it. For code 91, code() is
  // Reply while kind_of<Socks4ResultCode>() still yields 91. The enum has no enumerators, but its
  // fixed uint8_t base makes every byte a valid value.
  return Error(static_cast<Socks4ResultCode>(code), fmt_socks4_result(code)).wrap(Socks4ErrorKind::Reply);
}
Error socks4_host_not_utf8() { return Error(Socks4ErrorKind::HostNotUtf8, "host must be UTF-8 encoding"); }
Error socks5_version_error(std::uint8_t version) {
  return Error(Socks5ErrorKind::UnsupportedVersion, "unsupported socks version " + hex_byte(version));
}
Error socks5_command_error(std::uint8_t command) {
  return Error(Socks5ErrorKind::UnsupportedCommand, "unsupported command " + hex_byte(command));
}
Error socks5_reply_error(std::uint8_t code) {
  // Same chain as in SOCKS4: Reply outside, the byte inside, the text taken from the byte.
  return Error(static_cast<Socks5ReplyCode>(code), fmt_socks5_reply(code)).wrap(Socks5ErrorKind::Reply);
}

Error socks5_password_auth_version_error(std::uint8_t version) {
  return Error(Socks5ErrorKind::PasswordAuthVersion,
               "unsupported username/password authentication version " + hex_byte(version));
}
Error socks5_password_auth_invalid() {
  return Error(Socks5ErrorKind::PasswordAuthInvalid, "username/password authentication invalid request");
}

std::string outbound_debug_form(const Error& error) {
  // Searches the whole chain, so an outbound error wrapped in an engine kind is still found.
  // Without an outbound kind the plain text is returned.
  auto kind = error.kind_of<OutboundErrorKind>();
  if (!kind) return error.text();
  const auto& entry = kOutbound[static_cast<std::size_t>(*kind)];
  if (*kind == OutboundErrorKind::NoFocus) return std::string(entry.name);
  std::string_view detail = error.text();
  // make_error(UrlParseError, "bad port") has the text "parse outbound setting err:bad port",
  // which prints as UrlParseError("bad port"). An error that was only wrapped in an outbound kind
  // has no such prefix, and its full text goes between the quotes.
  if (detail.starts_with(entry.prefix)) detail.remove_prefix(entry.prefix.size());
  return concat(entry.name, "(\"", detail) + "\")";
}

}  // namespace kelvra
