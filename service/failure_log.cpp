#include "service/failure_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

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

void append_tun_start_failure(std::string_view error_text) {
  const std::string dir = platform::setting_or("KELVRA_LOG_DIR", kDefaultLogDir);
  ::mkdir(dir.c_str(), 0700);
  const std::string path = dir + "/kelvra.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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
