#include "core/account/body_key.hpp"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <openssl/rand.h>

#include "platform/settings.hpp"

namespace kelvra::account {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const BodyKey& default_body_key() {
  // "kelvra body cipher default key!!"
  static constexpr BodyKey key = {0x6b, 0x65, 0x6c, 0x76, 0x72, 0x61, 0x20, 0x62, 0x6f, 0x64, 0x79,
                                  0x20, 0x63, 0x69, 0x70, 0x68, 0x65, 0x72, 0x20, 0x64, 0x65, 0x66,
                                  0x61, 0x75, 0x6c, 0x74, 0x20, 0x6b, 0x65, 0x79, 0x21, 0x21};
  return key;
}

Result<BodyKey> parse_body_key(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.size() != 64) return fail(io_error(IoErrorKind::InvalidData, "body key is not 64 hex characters"));
  BodyKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0)
      return fail(io_error(IoErrorKind::InvalidData, "body key is not 64 hex characters"));
    key[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return key;
}

Result<BodyKey> load_body_key() {
  auto path = platform::setting(kBodyKeySetting);
  if (!path) return default_body_key();
  std::ifstream file(*path, std::ios::binary);
  if (!file) return fail(io_error(IoErrorKind::NotFound, "cannot read body key file " + *path));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto key = parse_body_key(text);
  if (!key) return fail(io_error(IoErrorKind::InvalidData, "body key file " + *path + ": " + key.error().text()));
  return key;
}

const BodyKey& body_key() {
  static const BodyKey key = [] {
    auto loaded = load_body_key();
    if (loaded) return *loaded;
    std::fprintf(stderr, "kelvra: %s; no usable body key\n", loaded.error().text().c_str());
    BodyKey random{};
    RAND_bytes(random.data(), static_cast<int>(random.size()));
    return random;
  }();
  return key;
}

}  // namespace kelvra::account
