// The TLS client settings shared by every TLS client of the engine.
//
// One SSL_CTX per use, built once per process and shared: TLS 1.3 and 1.2, the
// default suites, the groups X25519, P-256 and P-384 in this order, the shared
// trust store (trust_store.hpp), no client certificate, no session resumption, no
// early data. Peer and host-name verification are always on: there is no way to
// switch them off. Per connection the caller sets the server name and the ALPN
// list with `configure_client_ssl`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "core/common/error.hpp"
#include "core/tls/server_name.hpp"

namespace kelvra::tls {

enum class TlsClientUse : std::uint8_t {
  General,    // DNS over TLS/HTTPS, HTTPS origins, account reports
  ShadowTls,  // the handshake of the shadow-tls plugin
  AnyTls,     // AnyTLS sessions: a fixed list of signature schemes
};

// Key-exchange groups offered, in order of preference (TLS code points).
inline constexpr std::uint16_t kGroupX25519 = 0x001d;
inline constexpr std::uint16_t kGroupP256 = 0x0017;
inline constexpr std::uint16_t kGroupP384 = 0x0018;
inline constexpr std::uint16_t kClientGroups[] = {kGroupX25519, kGroupP256, kGroupP384};

// The signature schemes AnyTLS advertises, in order (TLS code points).
inline constexpr std::uint16_t kAnyTlsSignatureSchemes[] = {0x0401, 0x0501, 0x0601, 0x0403, 0x0503, 0x0603,
                                                            0x0804, 0x0805, 0x0806, 0x0807, 0x0808};

// The shared settings of `use`, built on first use. The context lives for the life of
// the process; callers use it with SSL_new (which takes its own reference).
Result<SSL_CTX*> shared_client_context(TlsClientUse use);

// A fresh context with the same settings, for a client that adds something of its own
// (a client certificate of the DNS resolvers); the caller owns it.
Result<SSL_CTX*> new_client_context(TlsClientUse use);

// The ALPN list of a connection: the given list, else none for shadow-tls and general
// use, "h2" then "http/1.1" for AnyTLS.
std::vector<std::string> alpn_or_default(TlsClientUse use, const std::optional<std::vector<std::string>>& alpn);

// Prepares a client SSL for one connection: the server name indication (DNS names
// only), the certificate name check (DNS name or IP address), peer verification and
// the ALPN list (empty names are left out; they cannot be sent).
Status configure_client_ssl(SSL* ssl, const ServerName& name, std::span<const std::string> alpn);

// The ALPN list in its wire form (one length byte before each name); empty names and
// names longer than 255 bytes are left out.
std::vector<std::uint8_t> encode_alpn(std::span<const std::string> alpn);

}  // namespace kelvra::tls
