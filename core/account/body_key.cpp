/*
 * Finds, checks and reads the key file, then holds the key for the life of the process.
 * load_body_key opens the path from body_key_path, tests type, owner and mode on the open
 * descriptor, and hands the bytes read to parse_body_key. body_key runs that once and keeps the
 * outcome, so a key file changed afterwards has no effect on it until a restart.
 */
#include "core/account/body_key.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "core/common/diagnostic_log.hpp"
#include "platform/settings.hpp"

namespace kelvra::account {

namespace {

// A key file holds 64 characters and perhaps a line end; anything much longer is not one.
constexpr std::size_t kMaxKeyFileBytes = 4096;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string where_the_key_belongs() {
  return "the body key (64 hexadecimal characters) belongs in " + std::string(kBodyKeyDeploymentPath) +
         " or in the file named by " + std::string(kBodyKeySetting) + ", mode 0600";
}

Error key_file_error(IoErrorKind kind, const std::string& path, const std::string& why) {
  return io_error(kind, "body key file " + path + ": " + why + "; " + where_the_key_belongs());
}

// Closes the file on every return path of load_body_key; copying is off because two owners would
// close the same descriptor twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Scrubs the key text once it has been read.
struct ScrubbedText {
  std::string text;
  ~ScrubbedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace

// Only trailing white space is dropped; the length test then keeps every index in the loop within
// the text. Each pair makes one byte, high digit first: "a3" gives 10 * 16 + 3 = 163.
Result<BodyKey> parse_body_key(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.size() != 64) return fail(io_error(IoErrorKind::InvalidData, "body key is not 64 hex characters"));
  BodyKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return fail(io_error(IoErrorKind::InvalidData, "body key is not 64 hex characters"));
    key[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return key;
}

std::string body_key_path() { return platform::setting_or(kBodyKeySetting, kBodyKeyDeploymentPath); }

Result<BodyKey> load_body_key() {
  const std::string path = body_key_path();
  // Non-blocking, so that a FIFO planted at the path cannot stall the start.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    // Saved at once, because building the strings below could change errno.
    const int error = errno;
    const auto kind = error == ENOENT ? IoErrorKind::NotFound : IoErrorKind::PermissionDenied;
    return fail(key_file_error(kind, path, std::strerror(error)));
  }
  struct stat info{};
  // Asked of the descriptor, not the path, so the file checked is the one read even if the path is
  // replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return fail(key_file_error(IoErrorKind::Other, path, std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return fail(key_file_error(IoErrorKind::InvalidInput, path, "not a regular file"));
  if (info.st_uid != ::geteuid() && info.st_uid != 0)
    return fail(key_file_error(IoErrorKind::PermissionDenied, path, "belongs to another user"));
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return fail(key_file_error(IoErrorKind::PermissionDenied, path, "open to group or others (mode 0600 required)"));

  ScrubbedText content;
  // Sized once up front: growing the string while reading could leave key text in freed memory
  // that the scrubbing never reaches.
  content.text.resize(kMaxKeyFileBytes + 1);
  std::size_t filled = 0;
  // read may return fewer bytes than asked for or be interrupted by a signal, so it repeats until
  // end of file or a full buffer.
  while (filled < content.text.size()) {
    const auto n = ::read(fd.get(), content.text.data() + filled, content.text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(key_file_error(IoErrorKind::Other, path, std::strerror(errno)));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Only the filled part is passed; the zero bytes after it would count towards the 64 characters.
  auto key = parse_body_key(std::string_view(content.text).substr(0, filled));
  if (!key) return fail(key_file_error(IoErrorKind::InvalidData, path, key.error().text()));
  return key;
}

const BodyKey& body_key() {
  static const BodyKey key = [] {
    auto loaded = load_body_key();
    if (loaded) return *loaded;
    diagnostic::write(diagnostic::Level::Error, "account", loaded.error().text() + "; no usable body key");
    BodyKey random{};
    RAND_bytes(random.data(), static_cast<int>(random.size()));
    return random;
  }();
  return key;
}

}  // namespace kelvra::account
