/*
 * Picks the first root folder that can be created, seeds its acl folder with the rule files that
 * are missing, and parses the manual rules back out. fromHost yields the object the instance
 * methods work on, and the root path is its only state. Installing reports a failure as a
 * FileError, while a manual rule file that cannot be read simply counts as an empty list.
 */
#include "ui/foundation/storage/local_files.hpp"

#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/diagnostic_log.hpp"
#include "ui/foundation/common/host_services.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvra::ui {

namespace {
// Far beyond any list a person keeps by hand.
constexpr qint64 kManualRulesLimit = 16 * 1024 * 1024;
}  // namespace

std::expected<LocalFiles, FileError> LocalFiles::fromHost(const HostServices& host) {
  QStringList candidates{host.dataFolder()};
  candidates += host.fallbackDataFolders();
  for (const QString& folder : candidates) {
    // An empty root would turn ruleDir() into "/acl/" at the top of the file system.
    if (folder.isEmpty()) continue;
    // cleanPath drops a trailing slash, so "/data/app/" becomes "/data/app" and ruleDir() gives
    // "/data/app/acl/" with no doubled separator.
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
    // Both names are wrapped so that their characters are compared, not the addresses of the two
    // arrays.
    const auto written = QLatin1String(name) == QLatin1String(kManualRules)
                             ? writeFileAtomically(path, QByteArrayLiteral("[Rule]"))
                             : copyAssetFile(QStringLiteral("assets/files/") + QLatin1String(name), path);
    // The first failure ends the loop. Files installed before it stay, and a later call skips them
    // and carries on with the rest.
    if (!written) return written;
  }
  return {};
}

QStringList LocalFiles::readManualRules() const {
  const auto bytes = readOwnedFile(root_ + QStringLiteral("/acl/") + QLatin1String(kManualRules), kManualRulesLimit);
  if (!bytes) return {};
  QStringList rules;
  for (const QString& line : QString::fromUtf8(*bytes).split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    // split keeps empty fields, so "a,,b" passes as three, while the "[Rule]" header has one field
    // and is dropped. Trimming first also removes the "\r" of a Windows line ending.
    if (trimmed.split(QLatin1Char(',')).size() == 3) rules.append(trimmed);
  }
  return rules;
}

}  // namespace kelvra::ui
