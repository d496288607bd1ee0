/*
 * Prepares a temporary folder and points the process environment at it, so that a service started
 * afterwards finds its key, logs and run folder there. The constructor stops at the first failed
 * step and sets ready_ last. The folder is removed with the object, which must therefore outlive
 * the service.
 */
#include "tests/ui/support/real_service_folder.hpp"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include "tests/support/peer_process.hpp"
#include "tests/ui/support/local_peers.hpp"

namespace kelvra::ui::test {

RealServiceFolder::RealServiceFolder() {
  if (!dir_.isValid()) return;
  QFile key(dir_.filePath("body.key"));
  // Read as hex, the 64 letters are pairs of bb, the byte 0xbb that fills key_ below. The file and
  // key_ must stay the same key, since environmentDocument() encrypts with key_.
  if (!key.open(QIODevice::WriteOnly) || key.write(QByteArray(64, 'b')) != 64) return;
  key.close();
  // The service takes a key only from a file nobody else may read.
  if (!key.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) return;
  key_.fill(0xbb);
  const QDir dir(dir_.path());
  if (!dir.mkpath("run") || !dir.mkpath("root/acl")) return;
  QFile::setPermissions(dir_.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("KELVRA_SERVICE_PATH", KELVRA_SERVICE_PROGRAM);
  qputenv("KELVRA_BODY_KEY_FILE", QFile::encodeName(dir_.filePath("body.key")));
  qputenv("KELVRA_LOG_DIR", QFile::encodeName(dir_.path()));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.filePath("run")));
  // A pipe path inherited from the caller's environment would otherwise remain in effect.
  qunsetenv("KELVRA_PIPE_PATH");
  ready_ = true;
}

QString RealServiceFolder::environmentDocument() const { return testEnvironmentDocument(dir_.filePath("root"), key_); }

std::optional<QString> realServiceUnavailable() {
  if (::geteuid() != 0) return QStringLiteral("needs root (the service's default interface)");
  for (const char* program : {"ss-server", "curl"})
    if (!kelvra::test::have_program(program)) return QStringLiteral("ss-server and curl are needed");
  // Probed last, after the root and program checks; the first obstacle found is the one reported.
  if (portOpen(1086) || portOpen(1088) || portOpen(1053)) return QStringLiteral("the listener ports are taken");
  return std::nullopt;
}

}  // namespace kelvra::ui::test
