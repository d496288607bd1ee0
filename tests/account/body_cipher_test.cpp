/*
 * Checks the text cipher against the openssl program and the rules for loading its key. The cipher
 * tests pass a fixed key directly, so they do not depend on the environment. The key tests write
 * temporary files, point KELVRA_BODY_KEY_FILE at them and call load_body_key. Their fixture saves
 * the setting before each test and puts it back afterwards, because the environment is shared by
 * the whole process.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "core/account/body_cipher.hpp"
#include "core/common/base64.hpp"
#include "tests/support/test_body_key.hpp"

namespace kelvra::account {
namespace {

namespace fs = std::filesystem;

// The bytes run 1, 8, 15 and so on. For the 32 bytes of an AES-256 key the last is 31 * 7 + 1 =
// 218, so none wraps and no two are equal, and a swapped or skipped byte would change the result.
const BodyKey kKey = [] {
  BodyKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return key;
}();

std::string hex(const BodyKey& key) {
  std::string text;
  // Two hex digits and the terminating zero that snprintf writes.
  char byte[3];
  for (auto b : key) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    text += byte;
  }
  return text;
}

// Owns one file for the length of a scope. mkstemp creates it readable and writable by its owner
// only, and the key tests rely on that, because load_body_key refuses wider permissions.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/kelvra-cipher-XXXXXX";
    int fd = ::mkstemp(name);
    path_ = name;
    ::close(fd);
    // The stream is a temporary and closes here, so the content is in the file before anyone uses
    // the path.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { fs::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs openssl enc over `input`; nothing when openssl is missing or fails.
std::optional<std::string> openssl_enc(const std::string& input, bool decrypt) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) return std::nullopt;
  TempFile in(input);
  // -K takes the key itself in hex, so openssl derives nothing from a password and adds no salt
  // header. -A keeps the base64 on one line, which matters because decrypt_text rejects line
  // breaks.
  std::string command = "openssl enc -aes-256-cbc" + std::string(decrypt ? " -d" : "") + " -K " + hex(kKey) +
                        " -iv 00000000000000000000000000000000 -base64 -A -in " + in.path();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  // The exit status is known only after the pipe is closed. Output already read is thrown away if
  // openssl failed.
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

TEST(BodyCipher, MatchesOpensslBothWays) {
  // openssl_enc returns nothing both for a missing program and for a failed run. Skipping here
  // first means that an empty result further down is a real failure.
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl not on PATH";
  struct Case {
    std::string text;
    // Padding always adds 1 to 16 bytes: 0 or 15 bytes of text fill one block, which is 24 base64
    // characters, while 16 bytes need a second block, giving 32 bytes and 44 characters. Zero
    // means the length is not checked.
    std::size_t cipher_chars;
  } cases[] = {
      {"", 24},
      {std::string(15, 'a'), 24},
      {std::string(16, 'b'), 44},
      {"{\"uid\":7,\"name\":\"\xe5\xbc\xa0\xe4\xb8\x89\",\"note\":\"caf\xc3\xa9 \xf0\x9f\x9a\x80\"}", 0},
  };
  for (const auto& c : cases) {
    const std::string ours = encrypt_text(c.text, kKey);
    auto theirs = openssl_enc(c.text, false);
    ASSERT_TRUE(theirs) << c.text;
    EXPECT_EQ(ours, *theirs) << c.text;
    if (c.cipher_chars != 0) {
      EXPECT_EQ(ours.size(), c.cipher_chars);
    }
    EXPECT_EQ(encrypt_text(c.text, kKey), ours) << "deterministic";

    auto back = decrypt_text(*theirs, kKey);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.text);
    auto plain = openssl_enc(ours, true);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, c.text);
  }
  // One block of 16 bytes is five groups of three and one byte over, which base64 ends with two
  // equals signs.
  EXPECT_TRUE(encrypt_text("", kKey).ends_with("=="));
}

std::string encrypt_raw_blocks(const std::string& plain_blocks) {
  // A padded message of our choice: encrypt all but the cipher's own final pad block.
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(plain_blocks.data()), plain_blocks.size());
  // The input length must be a multiple of 16, so that the cipher appends a whole pad block. For
  // 32 bytes it produces 48, and cutting back to 32 leaves our own last bytes where the pad is
  // expected.
  auto cipher = cbc_encrypt_padded(bytes, kKey);
  cipher.resize(plain_blocks.size());  // CBC: dropping the last block leaves the rest valid
  return base64_encode(cipher);
}

TEST(BodyCipher, DecryptCodes) {
  const std::string valid = encrypt_text("hello", kKey);
  BodyKey other = kKey;
  other[0] ^= 1;
  // The failures come from successive stages: base64, then block length and pad, then UTF-8. Empty
  // input passes the first stage and fails at the second, as do 20 bytes, which are not whole
  // blocks. In the unequal pad the last byte 3 promises three 3s, but the bytes are 2, 3, 3.
  struct Case {
    std::string name;
    std::string input;
    std::int32_t code;
  } cases[] = {
      {"empty input decodes to no bytes", "", kDecryptBadCipher},
      {"line break", valid.substr(0, 8) + "\n" + valid.substr(8), kDecryptNotBase64},
      {"url-safe", "-_" + valid.substr(2), kDecryptNotBase64},
      {"20 bytes", base64_encode(std::string(20, 'x')), kDecryptBadCipher},
      {"pad byte 0", encrypt_raw_blocks(std::string(15, 'a') + '\0'), kDecryptBadCipher},
      // Seventeen 17s: equal bytes, but longer than a block.
      {"pad of 17", encrypt_raw_blocks(std::string(15, 'a') + std::string(17, '\x11')), kDecryptBadCipher},
      {"unequal pad bytes", encrypt_raw_blocks(std::string("aaaaaaaaaaaaa\x02\x03\x03", 16)), kDecryptBadCipher},
      // Two whole blocks of 32s: a pad longer than a block is not a pad.
      {"pad of 32", encrypt_raw_blocks(std::string(32, ' ')), kDecryptBadCipher},
      {"not UTF-8", encrypt_text("\xff\xfe", kKey), kDecryptNotUtf8},
  };
  for (const auto& c : cases) {
    auto result = decrypt_text(c.input, kKey);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.code) << c.name;
  }

  // Padding may be left off; another key almost never yields a valid pad.
  std::string unpadded = encrypt_text("0123456789", kKey);
  while (unpadded.ends_with('=')) unpadded.pop_back();
  EXPECT_EQ(decrypt_text(unpadded, kKey), "0123456789");
  // A wrong key can by chance produce a valid pad, so the test does not demand an error. It only
  // rules out getting the original text back.
  auto wrong_key = decrypt_text(encrypt_text(std::string(40, 'k'), kKey), other);
  EXPECT_FALSE(wrong_key && *wrong_key == std::string(40, 'k'));
}

// Restores KELVRA_BODY_KEY_FILE as the test found it.
class BodyKeySetting : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because later setenv calls may invalidate the pointer. An empty optional
    // records that the variable was not set, which differs from being set to an empty string.
    if (const char* value = std::getenv("KELVRA_BODY_KEY_FILE")) saved_ = value;
  }
  void TearDown() override {
    if (saved_) ::setenv("KELVRA_BODY_KEY_FILE", saved_->c_str(), 1);
    else ::unsetenv("KELVRA_BODY_KEY_FILE");
  }
  static void use(const std::string& path) { ::setenv("KELVRA_BODY_KEY_FILE", path.c_str(), 1); }

 private:
  std::optional<std::string> saved_;
};

TEST_F(BodyKeySetting, ReadFromAPrivateRegularFileOnly) {
  // The trailing newline is part of the case: a key file written by an ordinary tool must still
  // load.
  TempFile file(hex(kKey) + "\n");
  use(file.path());
  EXPECT_EQ(load_body_key(), kKey);
  fs::permissions(file.path(), fs::perms::owner_read);
  EXPECT_EQ(load_body_key(), kKey);

  for (auto open_to : {fs::perms::group_read, fs::perms::others_read, fs::perms::others_write}) {
    // permissions replaces the whole mode, so each round adds exactly one bit to 0600 and shows
    // that this bit alone causes the refusal.
    fs::permissions(file.path(), fs::perms::owner_read | fs::perms::owner_write | open_to);
    auto refused = load_body_key();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("mode 0600"), std::string::npos) << refused.error().text();
  }

  const fs::path folder = file.path() + ".d";
  fs::create_directory(folder);
  use(folder.string());
  auto directory = load_body_key();
  ASSERT_FALSE(directory);
  EXPECT_NE(directory.error().text().find("not a regular file"), std::string::npos);
  fs::remove(folder);

  // A FIFO at the path is refused at once instead of waiting for a writer.
  const std::string fifo = file.path() + ".fifo";
  // Mode 0600 passes the permission rule, so the refusal must come from the file type.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  use(fifo);
  EXPECT_FALSE(load_body_key());
  fs::remove(fifo);
}

TEST_F(BodyKeySetting, AnUnusableFileIsRefusedWithoutQuotingIt) {
  // The length is right and only the last two characters are not hex, so the reader meets 62 good
  // digits before it fails. The search below looks for the first 16 of them in the message.
  const std::string secret = hex(kKey).substr(0, 62) + "zz";
  TempFile bad(secret);
  use(bad.path());
  auto refused = load_body_key();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text().find(secret.substr(0, 16)), std::string::npos)
      << "the key text never appears in an error";
}

TEST_F(BodyKeySetting, WithoutAKeyTheRefusalSaysWhereTheKeyBelongs) {
  use("/nonexistent/kelvra/key");
  auto missing = load_body_key();
  ASSERT_FALSE(missing);
  for (const char* part : {"/nonexistent/kelvra/key", "/etc/kelvra/body.key", "KELVRA_BODY_KEY_FILE", "0600"})
    EXPECT_NE(missing.error().text().find(part), std::string::npos) << part << " in " << missing.error().text();

  // No setting: the deployment path, never a key built into the program.
  ::unsetenv("KELVRA_BODY_KEY_FILE");
  EXPECT_EQ(body_key_path(), "/etc/kelvra/body.key");
  // A machine with a deployed key would load it, so the missing-key check runs only where that
  // file does not exist.
  if (!fs::exists("/etc/kelvra/body.key")) {
    auto none = load_body_key();
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().text().find("/etc/kelvra/body.key"), std::string::npos);
  }
}

TEST_F(BodyKeySetting, TheTestKeyIsFreshPrivateAndNamedInTheSetting) {
  const auto& key = test::install_test_body_key();
  // Equal addresses show that a second call returns the same key object and does not make another,
  // which lets several tests and child processes share one key.
  EXPECT_EQ(&key, &test::install_test_body_key());
  const char* path = std::getenv("KELVRA_BODY_KEY_FILE");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(load_body_key(), key);
  EXPECT_NE(key, BodyKey{});
}

}  // namespace
}  // namespace kelvra::account
