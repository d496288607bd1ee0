// The body key: the 32-byte AES-256 key of the body cipher, shared with the user
// interface and the account service. It is a deployment setting: the file named by
// KELVRA_BODY_KEY_FILE holds it as 64 hexadecimal characters; without the setting
// the built-in default is used. The key never appears in an error text or a log.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/common/error.hpp"

namespace kelvra::account {

using BodyKey = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kBodyKeySetting = "KELVRA_BODY_KEY_FILE";

// The key used when KELVRA_BODY_KEY_FILE is not set.
const BodyKey& default_body_key();

// Reads a key text: 64 hexadecimal characters (either case), optionally followed by
// white space. Failure: a generic I/O error that does not quote the text.
Result<BodyKey> parse_body_key(std::string_view text);

// The configured key: from KELVRA_BODY_KEY_FILE when set, else the default.
// Failure: the file cannot be read or does not hold a key; the text names the file.
Result<BodyKey> load_body_key();

// The process's key, loaded at first use. When the configured file is unusable the
// reason goes once to standard error and a random key stands in, so that nothing is
// encrypted or accepted under a key the operator did not choose. The service checks
// load_body_key() at start to refuse such a setting outright.
const BodyKey& body_key();

}  // namespace kelvra::account
