// The interface's preferences: an INI file (QSettings' form) of mode 0600 (its folder
// 0700) in the user's configuration folder. Host values are kept as body-cipher texts; a
// stored host that does not decrypt under the configured key is treated as absent and
// removed.
//
// The file is read once, at construction, and rewritten whole on every change through
// owned_file.hpp: never through a symbolic link, always renamed into place. A file that
// cannot be read as preferences (not a regular file, not text, not INI, absurdly large)
// is moved aside with a suffix, kept for the user, and the preferences start empty;
// setAside() tells what happened, for the interface to say so.
//
// It is the account API client's store of hosts and the device id (ApiPreferences).
//
// The login token is kept in the same file; the file's owner-only mode is its protection.
#pragma once

#include "core/account/body_key.hpp"
#include "ui/foundation/api/api_preferences.hpp"
#include "ui/foundation/config/proxy_mode.hpp"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace kelvra::ui {

class Preferences final : public ApiPreferences {
 public:
  static constexpr char kFileName[] = "preferences.ini";

  // `bodyKey` is the key of the stored hosts; without one (the setting is missing or
  // unusable) hosts are neither read nor written.
  Preferences(const QString& filePath, std::optional<account::BodyKey> bodyKey);
  ~Preferences() override;
  // A file larger than this is not ours: the real one holds a few hundred bytes.
  static constexpr qint64 kSizeLimit = 256 * 1024;
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // The store in `folder` with the key of KELVRA_BODY_KEY_FILE.
  static std::unique_ptr<Preferences> openIn(const QString& folder);

  const QString& filePath() const { return path_; }
  bool hasBodyKey() const { return key_.has_value(); }
  // Why the body key is missing (openIn only): the file and what is wrong with it.
  const std::optional<QString>& bodyKeyProblem() const { return body_key_problem_; }

  struct SetAside {
    QString reason;  // why the file could not be used
    QString keptAs;  // where it is now (empty when it could not be moved)
  };
  // The unreadable file this store found and moved aside at construction, if any.
  const std::optional<SetAside>& setAside() const { return set_aside_; }

  bool saveToken(const QString& token);
  std::optional<QString> readToken() const;
  bool clearToken();

  bool saveUuid(const QString& uuid) override;
  std::optional<QString> readSavedUuid() const override;

  bool saveMainHost(const QString& host) override;
  std::optional<QString> readMainHost() override;
  // Stores the list only when it differs from the stored one (order and repeats count).
  bool saveBackupHosts(const QStringList& hosts) override;
  std::optional<QStringList> readBackupHosts() override;
  bool saveResolveHost(const QString& host);
  std::optional<QString> readResolveHost() override;

  void saveDnsChoice(const QString& presetKey);
  std::optional<QString> readDnsChoice() const;

  void saveProxyMode(ProxyMode mode);
  ProxyMode readProxyMode() const;

  bool saveRunMode(WindowsRunMode mode);
  WindowsRunMode readRunMode() const;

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

  void load();
  bool persist();

  QString path_;
  std::optional<account::BodyKey> key_;
  QVariantMap values_;
  std::optional<SetAside> set_aside_;
  std::optional<QString> body_key_problem_;
};

}  // namespace kelvra::ui
