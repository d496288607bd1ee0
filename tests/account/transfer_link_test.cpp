#include "core/account/transfer_link.hpp"

#include <gtest/gtest.h>

#include "tests/support/peer_process.hpp"

namespace kelvra::account {
namespace {

const std::string kLink = "ss://YWVzLTI1Ni1nY206cGFzcw@127.0.0.1:8388#线路 1";

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// "enc://" + what `openssl enc` makes of `plain` under `key` (AES-CBC, zero IV, base64).
std::string openssl_link(const std::string& key, const std::string& plain) {
  auto run = test::run_program({"openssl", "enc", "-aes-" + std::to_string(key.size() * 8) + "-cbc", "-K", hex(key),
                                "-iv", std::string(32, '0'), "-base64", "-A"},
                               plain);
  EXPECT_TRUE(run.ok()) << run.err;
  std::string b64 = run.out;
  while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
  return "enc://" + b64;
}

class TransferLink : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::find_program("openssl")) GTEST_SKIP() << "openssl is not on PATH";
  }
};

TEST_F(TransferLink, DecryptsWithAesChosenByTokenLength) {
  for (const std::string key : {"0123456789abcdef", "0123456789abcdefghijklmn", "0123456789abcdefghijklmnopqrstuv"}) {
    SCOPED_TRACE(key.size());
    const auto link = openssl_link(key, kLink);
    EXPECT_EQ(transfer_link(link, key), kLink);
    // Without its "=" padding the base64 is still accepted.
    std::string unpadded = link;
    while (unpadded.ends_with('=')) unpadded.pop_back();
    EXPECT_EQ(transfer_link(unpadded, key), kLink);
    // Another key of the same length does not open it (nearly always a padding error).
    std::string other = key;
    other[0] = 'X';
    EXPECT_NE(transfer_link(link, other), kLink);
  }
}

TEST_F(TransferLink, TextsWithoutThePrefixPassUnchangedWithoutAKey) {
  for (const std::string text : {"", "enc:/", "ENC://abcd", "ss://x@h:1", "enc//x"})
    EXPECT_EQ(transfer_link(text, std::nullopt), text) << text;
}

TEST_F(TransferLink, FailuresGiveTheirCodes) {
  const std::string key = "0123456789abcdef";
  const auto link = openssl_link(key, kLink);
  std::string with_break = link;
  with_break.insert(10, "\n");
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> key;
    std::int32_t code;
  };
  const Case cases[] = {
      {"no key set", link, std::nullopt, kLinkKeyMissing},
      {"empty key", link, std::string(), kLinkUndecryptable},
      {"20-byte key", link, std::string("0123456789abcdefghij"), kLinkUndecryptable},
      {"nothing after the prefix", "enc://", key, kLinkUndecryptable},
      {"line break in base64", with_break, key, kLinkUndecryptable},
      {"not base64", "enc://!!!!", key, kLinkUndecryptable},
      {"not whole blocks", "enc://" + std::string("AAAAAAAAAAAAAAAAAAAAAAAAAAA="), key, kLinkUndecryptable},
      {"plain bytes not UTF-8", openssl_link(key, "ss://\xff\xfe"), key, kLinkUndecryptable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.key ? transfer_link(c.text, std::string_view(*c.key)) : transfer_link(c.text, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.code);
  }
}

}  // namespace
}  // namespace kelvra::account
