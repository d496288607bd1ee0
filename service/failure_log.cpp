#include "service/failure_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/owned_directory.hpp"
#include "platform/settings.hpp"

namespace kelvra::service {

namespace {

bool ends_link(char c) { return c == ' ' || c == '"' || c == '\'' || c == '\n' || c == '\t' || c == ','; }

}  // namespace

std::string redact_links(std::string_view text) {
  static constexpr std::string_view kSchemes[] = {"ss://", "atls://", "enc://"};
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string_view scheme;
    for (auto s : kSchemes)
      if (text.substr(i).starts_with(s)) scheme = s;
    if (scheme.empty()) {
      out += text[i++];
      continue;
    }
    out += scheme;
    i += scheme.size();
    std::size_t end = i;
    while (end < text.size() && !ends_link(text[end])) ++end;
    const std::string_view body = text.substr(i, end - i);
    const auto at = body.rfind('@');
    out += "***";
    if (at != std::string_view::npos) out += body.substr(at);  // "@host:port..." stays readable
    i = end;
  }
  return out;
}

namespace {

// The log file open for appending, or -1. Nothing that stands at the path can make the
// open wait (a FIFO, a device): it is opened without blocking and kept only when it
// is a regular file.
int open_log_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void append_tun_start_failure(std::string_view error_text) {
  const std::string dir = platform::setting_or("KELVRA_LOG_DIR", kDefaultLogDir);
  if (platform::ensure_owned_directory(dir, 0700)) return;
  const int fd = open_log_file(dir + "/kelvra.log");
  if (fd < 0) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = "[" + std::string(stamp) + "] create kelvra tun mode faile,err:" + redact_links(error_text) + "\n";
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace kelvra::service
