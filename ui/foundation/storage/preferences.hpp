// The interface's preferences: a QSettings INI file of mode 0600 (its folder 0700) in
// the user's configuration folder. Host values are kept as body-cipher texts; a stored
// host that does not decrypt under the configured key is treated as absent and removed.
//
// The login token is kept in the same file; the file's owner-only mode is its protection.
#pragma once

#include "core/account/body_key.hpp"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kelvra::ui {

enum class ProxyModePreference { GlobalProxy, AutoDns, AutoWhite, Direct };
enum class RunModePreference { Tun, System };

class Preferences {
 public:
  static constexpr char kFileName[] = "preferences.ini";

  // `bodyKey` is the key of the stored hosts; without one (the setting is missing or
  // unusable) hosts are neither read nor written.
  Preferences(const QString& filePath, std::optional<account::BodyKey> bodyKey);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // The store in `folder` with the key of KELVRA_BODY_KEY_FILE.
  static std::unique_ptr<Preferences> openIn(const QString& folder);

  const QString& filePath() const { return path_; }
  bool hasBodyKey() const { return key_.has_value(); }

  bool saveToken(const QString& token);
  std::optional<QString> readToken() const;
  bool clearToken();

  bool saveUuid(const QString& uuid);
  std::optional<QString> readSavedUuid() const;

  bool saveMainHost(const QString& host);
  std::optional<QString> readMainHost();
  // Stores the list only when it differs from the stored one (order and repeats count).
  bool saveBackupHosts(const QStringList& hosts);
  std::optional<QStringList> readBackupHosts();
  bool saveResolveHost(const QString& host);
  std::optional<QString> readResolveHost();

  void saveDnsChoice(const QString& presetKey);
  std::optional<QString> readDnsChoice() const;

  void saveProxyMode(ProxyModePreference mode);
  ProxyModePreference readProxyMode() const;

  bool saveRunMode(RunModePreference mode);
  RunModePreference readRunMode() const;

  void saveBindEmailIgnored(bool ignored);
  bool readBindEmailIgnored() const;

  void saveIntroduceShown();
  bool readIntroduceShown() const;

 private:
  bool write(const QString& key, const QVariant& value);
  bool remove(const QString& key);
  std::optional<QString> readText(const QString& key) const;
  std::optional<QString> encrypt(const QString& text) const;
  std::optional<QString> decrypt(const QString& cipherText) const;
  std::optional<QString> readEncrypted(const QString& key);

  QString path_;
  std::optional<account::BodyKey> key_;
  std::unique_ptr<QSettings> settings_;
};

}  // namespace kelvra::ui
