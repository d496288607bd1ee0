/*
 * Writes the contents through the descriptor that mkstemp opened and closes it before the
 * constructor returns, so whoever is given path() afterwards finds the complete text.
 */
#include "tests/support/private_file.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kelvra::test {

PrivateFile::PrivateFile(std::string_view contents, std::string_view prefix, std::string dir) : owner_(::getpid()) {
  if (dir.empty()) dir = std::filesystem::temp_directory_path().string();
  std::string name = dir + "/" + std::string(prefix) + "-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed in " + dir);
  path_ = name;
  std::string_view left = contents;
  // write may take fewer bytes than asked, so each round drops what went out; anything left after
  // the loop means failure.
  while (!left.empty()) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n <= 0) break;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!left.empty()) throw std::runtime_error("cannot write " + path_);
}

PrivateFile::~PrivateFile() {
  if (::getpid() == owner_) ::unlink(path_.c_str());
}

}  // namespace kelvra::test
