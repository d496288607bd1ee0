/*
 * Turns a server link setting into plain text: unmarked text passes through, while marked text is
 * decoded from base64, decrypted and checked.
 */
#include "core/account/transfer_link.hpp"

#include "core/account/body_cipher.hpp"
#include "core/common/base64.hpp"
#include "core/common/utf8.hpp"

namespace kelvra::account {

namespace {
constexpr std::string_view kPrefix = "enc://";
}  // namespace

std::expected<std::string, std::int32_t> transfer_link(std::string_view settings, std::optional<std::string_view> key) {
  // Tested before the key, so a plain link works without one.
  if (!settings.starts_with(kPrefix)) return std::string(settings);
  if (!key) return std::unexpected(kLinkKeyMissing);
  auto bytes = base64_decode(settings.substr(kPrefix.size()));
  if (!bytes) return std::unexpected(kLinkUndecryptable);
  // The key's length picks AES-128, -192 or -256; any other length opens nothing.
  const std::span key_bytes(reinterpret_cast<const std::uint8_t*>(key->data()), key->size());
  auto plain = cbc_decrypt_padded(*bytes, key_bytes);
  // A wrong key can by chance leave valid padding; the UTF-8 check catches most such garbage.
  if (!plain || !is_valid_utf8(*plain)) return std::unexpected(kLinkUndecryptable);
  return std::string(plain->begin(), plain->end());
}

}  // namespace kelvra::account
