// Checks of the server's certificate for clients that run their own handshake: the
// chain against the shared trust store and the server name, and the handshake
// signature made with the leaf's key.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/common/error.hpp"
#include "core/tls/openssl_ptr.hpp"
#include "core/tls/server_name.hpp"

namespace kelvra::tls {

// Verifies the DER chain (leaf first) for server use and `name`, by the usual web
// PKI rules without revocation; yields the leaf's public key.
Result<EvpPkeyPtr> verify_server_chain(std::span<const std::vector<std::uint8_t>> chain, const ServerName& name);

// Checks a TLS 1.3 CertificateVerify signature of `scheme` over `signed_content`.
// Only the schemes TLS 1.3 allows there (ECDSA with its curve, RSA-PSS, Ed25519,
// Ed448) are accepted, and the scheme must fit the key.
Status verify_handshake_signature(EVP_PKEY* key, std::uint16_t scheme, std::span<const std::uint8_t> signature,
                                  std::span<const std::uint8_t> signed_content);

}  // namespace kelvra::tls
