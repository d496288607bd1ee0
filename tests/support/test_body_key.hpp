// A fresh body key for a test process.
#pragma once

#include <string>

#include "core/account/body_key.hpp"

namespace kelvra::test {

// On the first call: draws a random body key, writes it as 64 hexadecimal characters to
// a new file of mode 0600 (mkstemp), names that file in KELVRA_BODY_KEY_FILE and has it
// removed when the process exits. Later calls give the same key. Call it before the
// process's body key is first used.
const account::BodyKey& install_test_body_key();

// The key as the file holds it: 64 lower-case hexadecimal characters.
std::string body_key_hex(const account::BodyKey& key);

}  // namespace kelvra::test
