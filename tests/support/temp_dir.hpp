// A folder of the test's own under the temporary directory: made with mkdtemp (mode
// 0700, a name nobody can guess) and removed with everything in it when the object goes
// (by the process that made it, not by a forked child).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace kelvra::test {

class TempDir {
 public:
  // The name starts with `prefix`. Throws std::runtime_error when no folder can be made.
  explicit TempDir(std::string_view prefix = "kelvra");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` inside the folder.
  std::string file(std::string_view name) const;

 private:
  std::string path_;
  pid_t owner_;
};

}  // namespace kelvra::test
