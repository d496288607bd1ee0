// The body key: the 32-byte AES-256 key of the body cipher, shared with the user
// interface and the account service. It is a deployment setting and never part of the
// program: the file named by KELVRA_BODY_KEY_FILE, else /etc/kelvra/body.key, holds it
// as 64 hexadecimal characters. The file must be a regular file that belongs to the
// process's user (or root) and that nobody else may read or write (mode 0600).
// The key never appears in an error text or a log.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/error.hpp"

namespace kelvra::account {

using BodyKey = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kBodyKeySetting = "KELVRA_BODY_KEY_FILE";
// Where a deployment keeps the key when KELVRA_BODY_KEY_FILE is not set.
inline constexpr std::string_view kBodyKeyDeploymentPath = "/etc/kelvra/body.key";

// Reads a key text: 64 hexadecimal characters (either case), optionally followed by
// white space. Failure: a generic I/O error that does not quote the text.
Result<BodyKey> parse_body_key(std::string_view text);

// The file the key is read from: KELVRA_BODY_KEY_FILE when set, else the deployment path.
std::string body_key_path();

// The configured key. Failure: no file, a file that is not a regular file, belongs to
// another user or is open to group or others, or does not hold a key. The text names
// the file and says where the key belongs.
Result<BodyKey> load_body_key();

// The process's key, loaded at first use. When no usable key is configured the reason
// goes once to standard error and a random key stands in, so that nothing is encrypted
// or accepted under a key the operator did not choose. The service checks
// load_body_key() at start and refuses to run without a key.
const BodyKey& body_key();

}  // namespace kelvra::account
