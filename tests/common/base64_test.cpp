#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/common/base64.hpp"

namespace kelvra {
namespace {

std::optional<std::string> decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::Standard) {
  auto bytes = base64_decode(text, alphabet);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("\xfb\xff\xbf"), "+/+/");
}

TEST(Base64, StrictDecoding) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zg=", "f"},  // shortened padding
      {"Zg", "f"},   // omitted padding
      {"Zm8=", "fo"},
      {"Zm8", "fo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zg===", std::nullopt},  // more "=" than canonical
      {"Zm9v=", std::nullopt},
      {"=", std::nullopt},
      {"Z===", std::nullopt},  // one character cannot make a byte
      {"Zm9vY", std::nullopt},
      {"Zg==Zg==", std::nullopt},  // "=" inside
      {"Zm9v\nYmFy", std::nullopt},
      {"Zm9v YmFy", std::nullopt},
      {"Zm9vYmFy\n", std::nullopt},
      {"-_-_", std::nullopt},  // URL-safe alphabet
      {"Zh==", std::nullopt},  // spare bits set
      {"Zm9=", std::nullopt},
      {"Zm\xc3\xa9v", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.text), c.bytes) << c.text;
}

TEST(Base64, UrlSafeAlphabetSwapsOnlyTheLastTwoLetters) {
  EXPECT_EQ(base64_encode("\xfb\xff\xbf", Base64Alphabet::UrlSafe), "-_-_");
  EXPECT_EQ(base64_encode("f", Base64Alphabet::UrlSafe), "Zg==");
  EXPECT_EQ(decode("-_-_", Base64Alphabet::UrlSafe), "\xfb\xff\xbf");
  EXPECT_EQ(decode("Zm8", Base64Alphabet::UrlSafe), "fo");
  EXPECT_EQ(decode("Zm8=", Base64Alphabet::UrlSafe), "fo");
  EXPECT_EQ(decode("+/+/", Base64Alphabet::UrlSafe), std::nullopt);
  EXPECT_EQ(decode("Zh", Base64Alphabet::UrlSafe), std::nullopt);  // spare bits set
  EXPECT_EQ(decode("Z", Base64Alphabet::UrlSafe), std::nullopt);
}

}  // namespace
}  // namespace kelvra
