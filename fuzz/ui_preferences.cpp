// Feeds arbitrary bytes as the desktop interface's preferences file: the store must
// either read it or set it aside, and every value reader must answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ui/foundation/storage/preferences.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra::ui;
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("preferences.ini"));
  QDir(dir.path()).removeRecursively();
  QDir().mkpath(dir.path());
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  kelvra::account::BodyKey key{};
  Preferences preferences(path, key);
  (void)preferences.readToken();
  (void)preferences.readSavedUuid();
  (void)preferences.readMainHost();
  (void)preferences.readBackupHosts();
  (void)preferences.readResolveHost();
  (void)preferences.readDnsChoice();
  (void)preferences.readProxyMode();
  (void)preferences.readRunMode();
  (void)preferences.readBindEmailIgnored();
  (void)preferences.readIntroduceShown();
  // Whatever was read, the store still writes.
  if (!preferences.saveUuid(QStringLiteral("uuid0"))) std::abort();
  return 0;
}
