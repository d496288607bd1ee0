#include "ui/foundation/storage/data_folder.hpp"

#include "ui/foundation/common/diagnostic_log.hpp"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kelvra::ui {

namespace {

// Moves the entries of `old` into `folder` (its parent) and removes `old`; entries
// whose name is taken stay where they are.
void moveUp(const QString& old, const QString& folder) {
  QDir source(old);
  for (const QString& name : source.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (name == QLatin1String("kelvra")) continue;  // never into itself
    const QString target = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) continue;
    if (!QDir().rename(source.filePath(name), target)) logError() << "cannot move" << source.filePath(name) << "up";
  }
  if (source.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) QDir().rmdir(old);
}

}  // namespace

QString kelvraDataFolder() {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kelvra");
  const QString old = folder + QStringLiteral("/kelvra");
  const QFileInfo oldInfo(old);
  if (oldInfo.isDir() && !oldInfo.isSymLink()) moveUp(old, folder);
  return folder;
}

}  // namespace kelvra::ui
