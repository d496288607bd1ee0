// Directories the service writes into: the pipe's and the failure log's. Whoever else
// can write in such a directory could put their own file or socket in place of ours.
#pragma once

#include <sys/types.h>

#include <string>
#include <system_error>

namespace kelvra::platform {

// Creates `dir` with `create_mode` when it is missing (its parent must exist), and
// accepts it only when it is a real directory (not a symbolic link), owned by the
// process's effective user, that group and others cannot write.
std::error_code ensure_owned_directory(const std::string& dir, mode_t create_mode);

}  // namespace kelvra::platform
