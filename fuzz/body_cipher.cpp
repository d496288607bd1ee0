// Feeds arbitrary text to the body cipher's decryption, as answers of the account
// service reach it, and checks that encryption round-trips whatever decrypts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/account/body_cipher.hpp"
#include "core/common/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Any key serves: the fuzzer checks the format, not a deployment's key.
  static const account::BodyKey key = [] {
    account::BodyKey k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    return k;
  }();

  auto plain = account::decrypt_text(text, key);
  if (plain && account::decrypt_text(account::encrypt_text(*plain, key), key) != plain) std::abort();
  if (!plain && plain.error() != account::kDecryptNotBase64 && plain.error() != account::kDecryptBadCipher &&
      plain.error() != account::kDecryptNotUtf8)
    std::abort();

  // Whatever decodes re-encodes to the canonical form of the same bytes.
  if (auto bytes = base64_decode(text)) {
    auto again = base64_decode(base64_encode(*bytes));
    if (!again || *again != *bytes) std::abort();
  }
  return 0;
}
