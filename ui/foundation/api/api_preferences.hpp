// What the account API client keeps in the user's preferences, as plain values. The
// preferences store implements it: it keeps "mainh", "backuph" (each entry) and
// "resolveh" as body-cipher texts and "uuid" plain, and reads a stored text that does not
// decrypt as absent (and removes it). Each save answers whether the value is stored.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvra::ui {

class ApiPreferences {
 public:
  virtual ~ApiPreferences() = default;

  virtual std::optional<QString> readMainHost() = 0;  // "mainh"
  virtual bool saveMainHost(const QString& host) = 0;
  virtual std::optional<QStringList> readBackupHosts() = 0;  // "backuph"
  // Stores the list only when it differs from the stored one element by element.
  virtual bool saveBackupHosts(const QStringList& hosts) = 0;
  virtual std::optional<QString> readResolveHost() = 0;      // "resolveh"
  virtual std::optional<QString> readSavedUuid() const = 0;  // "uuid"
  virtual bool saveUuid(const QString& id) = 0;
};

// Preferences held in memory: for tests, and for a run without a preferences store.
class MemoryApiPreferences final : public ApiPreferences {
 public:
  std::optional<QString> readMainHost() override { return mainHost; }
  bool saveMainHost(const QString& host) override {
    mainHost = host;
    return true;
  }
  std::optional<QStringList> readBackupHosts() override { return backupHosts; }
  bool saveBackupHosts(const QStringList& hosts) override;
  std::optional<QString> readResolveHost() override { return resolveHost; }
  std::optional<QString> readSavedUuid() const override { return uuid; }
  bool saveUuid(const QString& id) override {
    uuid = id;
    return true;
  }

  std::optional<QString> mainHost;
  std::optional<QStringList> backupHosts;
  std::optional<QString> resolveHost;
  std::optional<QString> uuid;
  int backupHostWrites = 0;
};

}  // namespace kelvra::ui
