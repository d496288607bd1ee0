/*
 * Creates first and inspects afterwards, so a directory made here and one that already existed
 * pass the same checks.
 */
#include "platform/owned_directory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvra::platform {

std::error_code ensure_owned_directory(const std::string& dir, mode_t create_mode) {
  if (::mkdir(dir.c_str(), create_mode) != 0 && errno != EEXIST) return {errno, std::system_category()};
  struct stat st{};
  // lstat does not follow links, so a symbolic link fails the next test even when it points at a
  // directory.
  if (::lstat(dir.c_str(), &st) != 0) return {errno, std::system_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  // Mode 0755 passes, 0775 does not.
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::make_error_code(std::errc::permission_denied);
  return {};
}

}  // namespace kelvra::platform
