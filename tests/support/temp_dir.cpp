/*
 * Makes a uniquely named folder in the constructor and deletes it in the destructor, with the
 * creating process's id deciding who may delete.
 */
#include "tests/support/temp_dir.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace kelvra::test {

TempDir::TempDir(std::string_view prefix) : owner_(::getpid()) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  // mkdtemp rewrites the X's in place, so pattern is the real path only after success.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
  path_ = std::move(pattern);
}

TempDir::~TempDir() {
  if (::getpid() != owner_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
  std::string out = path_;
  out.append("/").append(name);
  return out;
}

}  // namespace kelvra::test
