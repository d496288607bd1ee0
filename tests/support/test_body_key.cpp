/*
 * Creates one random key per process and publishes it through a file whose path goes into the
 * environment. The first install_test_body_key call does all the work inside a function-local
 * static, and later calls only read the stored key. The static's destructor unlinks the file at
 * normal exit.
 */
#include "tests/support/test_body_key.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

namespace kelvra::test {

namespace {

// Removes the key file when the process ends normally.
struct KeyFile {
  std::string path;
  account::BodyKey key{};
  ~KeyFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) throw std::runtime_error("cannot write the test body key");
    done += static_cast<std::size_t>(n);
  }
}

// A throw from the initializer leaves the static unset, so the next call starts over with a new
// key.
KeyFile& key_file() {
  // Destroyed, and so removed, at exit.
  static const std::unique_ptr<KeyFile> file = [] {
    auto made = std::make_unique<KeyFile>();
    if (RAND_bytes(made->key.data(), static_cast<int>(made->key.size())) != 1)
      throw std::runtime_error("no random bytes for the test body key");
    std::string name = (std::filesystem::temp_directory_path() / "kelvra-body-key-XXXXXX").string();
    const int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0) throw std::runtime_error("cannot make the test body key file");
    // Once path is set, the destructor unlinks the file, so a throw from write_all leaves none
    // behind.
    made->path = name;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    write_all(fd, body_key_hex(made->key) + "\n");
    ::close(fd);
    ::setenv(std::string(account::kBodyKeySetting).c_str(), made->path.c_str(), 1);
    return made;
  }();
  return *file;
}

}  // namespace

std::string body_key_hex(const account::BodyKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * key.size());
  for (auto byte : key) {
    // High nibble first: 0xA7 becomes "a7".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

const account::BodyKey& install_test_body_key() { return key_file().key; }

}  // namespace kelvra::test
