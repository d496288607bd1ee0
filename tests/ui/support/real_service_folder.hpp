// The folder and settings a real service runs in when an interface test's bridge starts
// it: a body key file only the owner can read, a private run folder for the pipe, the rule
// folder root/acl, and the environment variables the bridge and the service read.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

#include "ui/foundation/config/surface_env.hpp"

namespace kelvra::ui::test {

class RealServiceFolder {
 public:
  // Makes the folder and sets the environment to it (ready() says whether all went well).
  RealServiceFolder();

  bool ready() const { return ready_; }
  QString filePath(const QString& relative) const { return dir_.filePath(relative); }
  // The environment document a service started here is set up with.
  QString environmentDocument() const;

 private:
  QTemporaryDir dir_;
  BodyCipherKey key_{};
  bool ready_ = false;
};

// Why a test that drives the real service on the engine's fixed ports cannot run here
// (not root, ss-server or curl missing, a port taken), or nothing.
std::optional<QString> realServiceUnavailable();

}  // namespace kelvra::ui::test
