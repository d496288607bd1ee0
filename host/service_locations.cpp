/*
 * Works out the service's command line and its socket path, preferring a non-empty setting over
 * the built-in default. Only the default socket path touches the disk: its folder is created if
 * needed and then checked. Failures come back as text for the caller to log.
 */
#include "host/service_locations.hpp"

#include "platform/settings.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvra::host {

namespace {

// An unset setting and an empty one look the same to callers, so both select the default.
QString settingText(const char* name) {
  auto value = platform::setting(name);
  return value ? QString::fromStdString(*value) : QString();
}

std::expected<void, QString> privateFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  // A folder left by an earlier run is fine; the checks below apply to it as to a new one.
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(folder + ": " + QString::fromLocal8Bit(std::strerror(errno)));
  struct stat st{};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test.
  if (::lstat(path.constData(), &st) != 0)
    return std::unexpected(folder + ": " + QString::fromLocal8Bit(std::strerror(errno)));
  // Any group or other bit refuses the folder: 0755 leaves 0055 under the mask, 0700 leaves 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return std::unexpected(folder + ": not a folder of this user with mode 0700");
  return {};
}

}  // namespace

QString serviceProgramPath() {
  const QString configured = settingText("KELVRA_SERVICE_PATH");
  if (!configured.isEmpty()) return configured;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kelvra_service"));
}

ServiceCommand serviceCommand() {
  // The service watches this program and ends with it, whatever rights either side holds
  // and whichever launcher stands between them.
  const QStringList service_arguments{QStringLiteral("--stdin"), QStringLiteral("--watch-pid"),
                                      QString::number(::getpid())};
  const QString launcher = settingText("KELVRA_SERVICE_LAUNCHER");
  if (launcher.isEmpty()) return {serviceProgramPath(), service_arguments};
  // With launcher L and service S the result is L with arguments S --stdin --watch-pid and this
  // pid.
  return {launcher, QStringList{serviceProgramPath()} + service_arguments};
}

std::expected<QString, QString> preparePipePath() {
  const QString configured = settingText("KELVRA_PIPE_PATH");
  // A configured path is returned as given; its folder is neither made nor checked.
  if (!configured.isEmpty()) return configured;
  // Qt gives $XDG_RUNTIME_DIR, or makes a private folder of its own when it is unset.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return std::unexpected(QStringLiteral("no runtime folder"));
  const QString folder = QDir(runtime).filePath(QStringLiteral("kelvra"));
  if (auto made = privateFolder(folder); !made) return std::unexpected(made.error());
  return QDir(folder).filePath(QStringLiteral("kelvra_service_pipe"));
}

}  // namespace kelvra::host
