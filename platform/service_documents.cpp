/*
 * Loads both start documents whole into memory and strips their trailing line ends.
 * read_service_documents() picks the way from the first argument: --stdin splits one stream at its
 * first newline, while the file options are read as pairs of option and name, and each named file
 * must pass the checks in read_private_file() before its content is read.
 */
#include "platform/service_documents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace kelvra::platform {

namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void trim_line_end(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

}  // namespace

std::expected<std::string, std::string> read_private_file(const std::string& path) {
  // O_NONBLOCK keeps a FIFO at this path from blocking the open, so the check below gets to refuse
  // it. The checks use the open descriptor and so concern the very file that is read, even if the
  // path changes meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(path + ": " + std::strerror(errno));
  // Mode 0640 leaves 040 under the mask for group and others and is refused; 0600 leaves 0 and
  // passes.
  struct stat st{};
  std::string failure;
  if (::fstat(fd, &st) != 0) failure = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) failure = "not a regular file";
  else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) failure = "group or others may access it; use mode 0600";
  if (!failure.empty()) {
    ::close(fd);
    return std::unexpected(path + ": " + failure);
  }
  std::string text = read_all(fd);
  ::close(fd);
  trim_line_end(text);
  return text;
}

std::expected<ServiceDocuments, std::string> read_service_documents(int argc, const char* const* argv,
                                                                    std::FILE* input) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--stdin") {
    if (args.size() != 1) return std::unexpected("--stdin takes no further arguments");
    // Reads the descriptor directly, so nothing may have been taken through input's stdio buffer
    // before.
    std::string text = read_all(::fileno(input));
    const auto line_end = text.find('\n');
    if (line_end == std::string::npos) return std::unexpected("standard input holds only one document");
    // A first line ending in CR LF still has its CR here; the trim below removes it.
    ServiceDocuments docs{text.substr(0, line_end), text.substr(line_end + 1)};
    trim_line_end(docs.environment);
    trim_line_end(docs.configuration);
    return docs;
  }
  if (args.empty() || !args[0].starts_with("--")) return std::unexpected(std::string(kDocumentWays));
  // The options may come in either order, and a repeated one keeps its last file name.
  std::string env_file, config_file;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return std::unexpected(std::string(args[i]) + " needs a file name");
    if (args[i] == "--env-file") env_file = args[i + 1];
    else if (args[i] == "--config-file") config_file = args[i + 1];
    else return std::unexpected("unknown option " + std::string(args[i]));
  }
  if (env_file.empty() || config_file.empty()) return std::unexpected("both --env-file and --config-file are needed");
  auto environment = read_private_file(env_file);
  if (!environment) return std::unexpected(environment.error());
  auto configuration = read_private_file(config_file);
  if (!configuration) return std::unexpected(configuration.error());
  return ServiceDocuments{std::move(*environment), std::move(*configuration)};
}

}  // namespace kelvra::platform
