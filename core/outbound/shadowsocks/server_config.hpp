// Building a shadowsocks server configuration from a link's method and password.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/common/error.hpp"
#include "core/outbound/outbound_settings.hpp"

namespace kelvra::shadowsocks {

// The cipher key of `method` from the link's password:
//  - 2022 methods: the password is the base64 (standard alphabet, padding optional)
//    form of the key itself, of exactly the method's key size;
//  - "table": the MD5 of the password, from which the substitution table is built;
//  - all others: EVP_BytesToKey with MD5 cut to the method's key size (empty for "none").
// Refusals are UrlParseError values that never quote the password.
Result<std::vector<std::uint8_t>> derive_cipher_key(SsMethod method, std::string_view password);

// The configuration for `server`, `method` and `password`: key, identity keys (the
// pieces before the last ":" of a 2022 AES password) and defaults (no plugin, no
// connect time-out, mode tcp_udp).
Result<outbound::SsServerConfig> split_identity_keys(Address server, SsMethod method, std::string_view password);

}  // namespace kelvra::shadowsocks
