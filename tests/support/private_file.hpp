// A file only its owner can read, for secrets a test hands to the code under test (a
// body key, a document): made with mkstemp (mode 0600, a name nobody can guess) and
// removed when the object goes (by the process that made it, not by a forked child).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace kelvra::test {

class PrivateFile {
 public:
  // In `dir` (default: the temporary directory); the name starts with `prefix`.
  explicit PrivateFile(std::string_view contents, std::string_view prefix = "kelvra-secret", std::string dir = "");
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  pid_t owner_;
};

}  // namespace kelvra::test
