#include "ui/foundation/storage/local_files.hpp"

#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/diagnostic_log.hpp"
#include "ui/foundation/common/host_services.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace kelvra::ui {

std::expected<void, FileError> writeFileAtomically(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    return std::unexpected(FileError{QStringLiteral("cannot create the folder of %1").arg(path)});
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return std::unexpected(FileError{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())});
  if (file.write(bytes) != bytes.size() || !file.commit())
    return std::unexpected(FileError{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())});
  return {};
}

std::expected<LocalFiles, FileError> LocalFiles::fromHost(const HostServices& host) {
  QStringList candidates{host.dataFolder()};
  candidates += host.fallbackDataFolders();
  for (const QString& folder : candidates) {
    if (folder.isEmpty()) continue;
    if (QDir().mkpath(folder)) return LocalFiles(QDir::cleanPath(folder));
    logError() << "root folder unavailable:" << folder;
  }
  return std::unexpected(FileError{QStringLiteral("no folder for the rule files")});
}

QString LocalFiles::ruleDir() const {
  const QString dir = root_ + QStringLiteral("/acl/");
  QDir().mkpath(dir);
  return dir;
}

std::expected<QString, FileError> LocalFiles::systemConfPath(const QString& version) const {
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
  static const QRegularExpression dotsOnly(QStringLiteral("^\\.+$"));
  if (!safe.match(version).hasMatch() || dotsOnly.match(version).hasMatch())
    return std::unexpected(FileError{QStringLiteral("unusable configuration version")});
  const QString dir = root_ + QStringLiteral("/conf");
  QDir().mkpath(dir);
  return dir + QStringLiteral("/sys_conf_") + version + QStringLiteral(".conf");
}

std::expected<void, FileError> LocalFiles::copyAssetFile(const QString& assetPath, const QString& path) {
  const auto bytes = assetBytes(assetPath);
  if (!bytes) return std::unexpected(FileError{QStringLiteral("missing packaged file %1").arg(assetPath)});
  return writeFileAtomically(path, *bytes);
}

std::expected<void, FileError> LocalFiles::installRuleFiles() const {
  const QString dir = ruleDir();
  for (const char* name : kRuleFiles) {
    const QString path = dir + QLatin1String(name);
    if (QFileInfo::exists(path)) continue;
    const auto written = QLatin1String(name) == QLatin1String(kManualRules)
                             ? writeFileAtomically(path, QByteArrayLiteral("[Rule]"))
                             : copyAssetFile(QStringLiteral("assets/files/") + QLatin1String(name), path);
    if (!written) return written;
  }
  return {};
}

QStringList LocalFiles::readManualRules() const {
  QFile file(root_ + QStringLiteral("/acl/") + QLatin1String(kManualRules));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList rules;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (trimmed.split(QLatin1Char(',')).size() == 3) rules.append(trimmed);
  }
  return rules;
}

}  // namespace kelvra::ui
