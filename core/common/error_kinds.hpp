// The engine's error kinds and their texts.
//
// A kind that carries a detail shows its prefix followed directly by the detail:
// make_error(kind, detail). A kind that wraps another error shows the inner text
// unchanged: std::move(inner).wrap(kind). Blanks in the texts are significant.
//
// The texts, and the kind names that outbound_debug_form prints, are wire-exact:
// peers, the interface and the logs compare them letter for letter, misspellings
// ("protocal", "innner", "domian", "unknow", "inboundbound", "can't found") included.
// The identifiers are spelt correctly; only the texts keep the old spelling.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/error.hpp"

namespace kelvra {

// Failures of parsing or using the focus outbound's server link.
enum class OutboundErrorKind : std::uint8_t {
  UrlParseError,       // "parse outbound setting err:"
  ParseMethodErr,      // "parse cipher kind err:"
  TransConfig,         // "parse config from outbound config err:"
  FocusNotFoundByTag,  // "can't found focus outbound by tag:"
  NoFocus,             // "can't found focus outbound " (no detail)
  SetOutboundList,     // "set out bound list:"
  NotSupportProtocol,  // "not support protocal:"
  ShadowTlsErr,        // "shadow tls  protocal innner err:"
  AnyTlsErr,           // "anytls  protocal innner err:"
};

// Failures of engine operations.
enum class EngineErrorKind : std::uint8_t {
  Join,               // wraps a task's abnormal end
  ConfigErr,          // wraps a ConfigErrorKind error
  LoadAclRule,        // "load acl rule file failed:"
  LogSetup,           // "log setup failed:"
  DnsResolve,         // "dns resolve domian <name> failed"
  OutboundErr,        // wraps an OutboundErrorKind error
  InboundErr,         // wraps an InboundErrorKind error
  PingRelayNotFound,  // "ping relay not found tag " (no detail)
  ApiServer,          // "api server error:"
  SetupEnv,           // "setup env failed:"
  Io,                 // wraps an I/O error
  NotSupportFeature,  // "not support feature for "
  Todo,               // "TODO  for "
  DnsQueryFailed,     // "dns query failed"
  Ignore,             // "ignore"
  Unknown,            // "unknow"
};

// Failures of reading the configuration documents.
enum class ConfigErrorKind : std::uint8_t {
  Join,                // wraps a task's abnormal end
  Json,                // the JSON reader's message [" at line L column C"]
  ConfigFileNotFound,  // "not found config file for `<name>`"
  JsonParam,           // "json param error:`<detail>`"
  QuotedText,          // "`<detail>`"
  QuotedDetail,        // "`<detail>`"
};

// Failures of the inbounds (local servers, TUN, local DNS).
enum class InboundErrorKind : std::uint8_t {
  TunErr,              // "tun inbound err:"
  ConfigErr,           // "parse config from inboundbound config err:"
  NotSupportProtocol,  // "not support inboundbound protocol :"
  NoFocusOutbound,     // "no focus outbound"
  AuthCheck,           // "inbound auth check failed :"
  Socks5Err,           // wraps a Socks5ErrorKind error
  Socks4Err,           // wraps a Socks4ErrorKind error
  Io,                  // wraps an I/O error
  Join,                // wraps a server task's abnormal end
  HttpErr,             // wraps the HTTP server's error
  LocalDnsErr,         // "local dns err:"
};

// The SOCKS4 protocol error of the local SOCKS server.
enum class Socks4ErrorKind : std::uint8_t {
  Io,                  // wraps an I/O error
  HostNotUtf8,         // "host must be UTF-8 encoding"
  UnsupportedVersion,  // "unsupported socks version 0x<hex>"
  UnsupportedCommand,  // "unsupported command 0x<hex>"
  Reply,               // the reply code's text
};

// The SOCKS5 protocol error of the SOCKS5 client and server.
enum class Socks5ErrorKind : std::uint8_t {
  Io,                   // wraps an I/O error
  AddressError,         // wraps an AddressErrorKind error
  UnsupportedVersion,   // "unsupported socks version 0x<hex>"
  UnsupportedCommand,   // "unsupported command 0x<hex>"
  Reply,                // the reply code's text
  PasswordAuthVersion,  // "unsupported username/password authentication version 0x<hex>"
  PasswordAuthInvalid,  // "username/password authentication invalid request"
};

// The reply byte behind a Reply error, kept on its kind chain:
// err.kind_of<Socks5ReplyCode>() gives the byte the peer (or this server) used.
enum class Socks5ReplyCode : std::uint8_t {};
enum class Socks4ResultCode : std::uint8_t {};

Error make_error(OutboundErrorKind kind, std::string_view detail = {});
Error make_error(EngineErrorKind kind, std::string_view detail = {});
Error make_error(ConfigErrorKind kind, std::string_view detail = {});
Error make_error(InboundErrorKind kind, std::string_view detail = {});

// The JSON reader's failure; line 0 means the reader does not know the position.
Error json_error(std::string_view message, std::size_t line, std::size_t column);

// SOCKS errors from protocol bytes.
Error socks4_version_error(std::uint8_t version);
Error socks4_command_error(std::uint8_t command);
Error socks4_reply_error(std::uint8_t code);
Error socks4_host_not_utf8();
Error socks5_version_error(std::uint8_t version);
Error socks5_command_error(std::uint8_t command);
Error socks5_reply_error(std::uint8_t code);
Error socks5_password_auth_version_error(std::uint8_t version);
Error socks5_password_auth_invalid();

// "General failure", "Connection not allowed", ... "Other reply (<code>)".
std::string fmt_socks5_reply(std::uint8_t code);
// "request granted", "request rejected or failed", ... "other result code <code>".
std::string fmt_socks4_result(std::uint8_t code);

// The debugging form of an outbound error: `UrlParseError("detail")`, or `NoFocus`.
std::string outbound_debug_form(const Error& error);

// "0x4", "0xff": lower-case hexadecimal with the prefix and no leading zeros.
std::string hex_byte(std::uint8_t value);

}  // namespace kelvra
