/*
 * Turns a method and a password into the key material of a server configuration.
 * split_identity_keys peels identity keys off the front of the password where the method has them,
 * then passes what is left to derive_cipher_key, which picks the derivation by method. Errors from
 * either step go back to the caller and no partial configuration is returned.
 */
#include "core/outbound/shadowsocks/server_config.hpp"

#include <string>

#include "core/common/base64.hpp"
#include "core/common/error_kinds.hpp"
#include "core/crypto/kdf.hpp"

namespace kelvra::shadowsocks {
namespace {

Error link_error(std::string_view detail) { return make_error(OutboundErrorKind::UrlParseError, detail); }

}  // namespace

Result<std::vector<std::uint8_t>> derive_cipher_key(SsMethod method, std::string_view password) {
  const SsMethodInfo& info = method_info(method);
  if (info.family == SsMethodFamily::Aead2022) {
    auto key = base64_decode(password, Base64Alphabet::Standard);
    if (!key) return fail(link_error(std::string(info.name) + " key is not valid base64"));
    // The decoded length must match exactly, as the bytes are used as the key without stretching:
    // a 2022 AES-128 key must decode to 16 bytes.
    if (key->size() != info.key_size)
      return fail(link_error(std::string(info.name) + " key length mismatch, expected " +
                             std::to_string(info.key_size) + " bytes, decoded " + std::to_string(key->size()) +
                             " bytes"));
    return *key;
  }
  // Needs its own branch because the table's key_size is 0 for this method, so the general
  // derivation would be asked for no bytes at all.
  if (method == SsMethod::Table) {
    const auto digest = crypto::md5({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()});
    return std::vector<std::uint8_t>(digest.begin(), digest.end());
  }
  return crypto::bytes_to_key(password, info.key_size);
}

Result<outbound::SsServerConfig> split_identity_keys(Address server, SsMethod method, std::string_view password) {
  outbound::SsServerConfig config;
  config.server = std::move(server);
  config.method = method;

  std::string_view user_key = password;
  // For other methods a colon is an ordinary password character and the string is not split.
  if (method == SsMethod::Blake3Aes128Gcm || method == SsMethod::Blake3Aes256Gcm) {
    auto keys = std::make_shared<outbound::IdentityKeys>();
    std::size_t colon;
    // Takes one piece per colon from the left: "a:b:c" gives identity keys a and b, in that order,
    // and leaves c as the user key. Only the base64 form is tested here, while check_ss2022_keys
    // tests the lengths.
    while ((colon = user_key.find(':')) != std::string_view::npos) {
      auto identity = base64_decode(user_key.substr(0, colon), Base64Alphabet::Standard);
      if (!identity)
        return fail(link_error(std::string(method_info(method).name) + " identity key is not valid base64"));
      keys->push_back(std::move(*identity));
      user_key = user_key.substr(colon + 1);
    }
    config.identity_keys = std::move(keys);
  }
  auto key = derive_cipher_key(method, user_key);
  if (!key) return fail(std::move(key.error()));
  config.key = std::move(*key);
  // Stores only the user's own piece, without the identity keys in front of it.
  config.password.assign(user_key);
  return config;
}

}  // namespace kelvra::shadowsocks
