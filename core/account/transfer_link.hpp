// "enc://" server links: the rest of the text is base64 of AES-CBC cipher text (zero
// IV, PKCS#7) under the user's token; the token's length picks AES-128, -192 or -256.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::account {

// Failure codes of transfer_link.
inline constexpr std::int32_t kLinkKeyUnreadable = -1;  // never produced: kept for the code table
inline constexpr std::int32_t kLinkUndecryptable = -2;
inline constexpr std::int32_t kLinkKeyMissing = -3;

// Returns a text that does not start with "enc://" unchanged (whatever the key);
// otherwise the decrypted link, or -2 (bad base64, bad cipher text, a key that is not
// 16, 24 or 32 bytes, or plain bytes that are not UTF-8) or -3 (no key). `key` is the
// current LinkKey text, which the caller reads from the engine state.
std::expected<std::string, std::int32_t> transfer_link(std::string_view settings, std::optional<std::string_view> key);

}  // namespace kelvra::account
