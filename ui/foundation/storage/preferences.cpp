#include "ui/foundation/storage/preferences.hpp"

#include "core/account/body_cipher.hpp"
#include "ui/foundation/common/diagnostic_log.hpp"
#include "ui/foundation/common/qt_sizes.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace kelvra::ui {
namespace {

const QString kToken = QStringLiteral("token");
const QString kUuid = QStringLiteral("uuid");
const QString kMainHost = QStringLiteral("mainh");
const QString kBackupHosts = QStringLiteral("backuph");
const QString kResolveHost = QStringLiteral("resolveh");
const QString kDnsChoice = QStringLiteral("dns_addr");
const QString kProxyMode = QStringLiteral("proxy_model");
const QString kRunMode = QStringLiteral("win_run_mode");
const QString kBindEmail = QStringLiteral("bind_email");
const QString kIntroduce = QStringLiteral("introduce");

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Makes the folder (0700) and an empty file of mode 0600 before QSettings first writes,
// so the file is never readable by others, not even for a moment. QSettings replaces
// the file through a temporary copy that keeps the existing file's mode.
void prepareFile(const QString& path) {
  const QFileInfo info(path);
  QDir().mkpath(info.absolutePath());
  QFile::setPermissions(info.absolutePath(), kOwnerOnly | QFileDevice::ExeOwner);
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  QFile::setPermissions(path, kOwnerOnly);
}

}  // namespace

Preferences::Preferences(const QString& filePath, std::optional<account::BodyKey> bodyKey)
    : path_(filePath), key_(bodyKey) {
  prepareFile(path_);
  settings_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
}

Preferences::~Preferences() {
  if (settings_) settings_->sync();
}

std::unique_ptr<Preferences> Preferences::openIn(const QString& folder) {
  std::optional<account::BodyKey> key;
  if (auto loaded = account::load_body_key()) key = *loaded;
  else logError() << "body key unusable; stored hosts are ignored";
  return std::make_unique<Preferences>(folder + QLatin1Char('/') + QLatin1String(kFileName), key);
}

bool Preferences::write(const QString& key, const QVariant& value) {
  settings_->setValue(key, value);
  settings_->sync();
  QFile::setPermissions(path_, kOwnerOnly);
  return settings_->status() == QSettings::NoError;
}

bool Preferences::remove(const QString& key) {
  settings_->remove(key);
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

std::optional<QString> Preferences::readText(const QString& key) const {
  const QVariant value = settings_->value(key);
  if (!value.isValid() || value.typeId() == QMetaType::QStringList) return std::nullopt;
  return value.toString();
}

std::optional<QString> Preferences::encrypt(const QString& text) const {
  if (!key_) return std::nullopt;
  const QByteArray utf8 = text.toUtf8();
  const std::string cipher = account::encrypt_text(toStringView(utf8), *key_);
  return QString::fromStdString(cipher);
}

std::optional<QString> Preferences::decrypt(const QString& cipherText) const {
  if (!key_) return std::nullopt;
  const QByteArray bytes = cipherText.toLatin1();
  auto plain = account::decrypt_text(toStringView(bytes), *key_);
  if (!plain) return std::nullopt;
  return QString::fromStdString(*plain);
}

std::optional<QString> Preferences::readEncrypted(const QString& key) {
  const auto stored = readText(key);
  if (!stored || !key_) return std::nullopt;
  auto plain = decrypt(*stored);
  if (!plain) {
    logError() << "a stored host did not decrypt; removed" << key;
    remove(key);
  }
  return plain;
}

bool Preferences::saveToken(const QString& token) { return write(kToken, token); }
std::optional<QString> Preferences::readToken() const { return readText(kToken); }
bool Preferences::clearToken() { return remove(kToken); }

bool Preferences::saveUuid(const QString& uuid) { return write(kUuid, uuid); }
std::optional<QString> Preferences::readSavedUuid() const { return readText(kUuid); }

bool Preferences::saveMainHost(const QString& host) {
  const auto cipher = encrypt(host);
  return cipher && write(kMainHost, *cipher);
}

std::optional<QString> Preferences::readMainHost() { return readEncrypted(kMainHost); }

bool Preferences::saveBackupHosts(const QStringList& hosts) {
  if (!key_) return false;
  QStringList encrypted;
  for (const auto& host : hosts) encrypted.append(*encrypt(host));
  const QVariant stored = settings_->value(kBackupHosts);
  if (stored.isValid() && stored.toStringList() == encrypted) return true;
  return write(kBackupHosts, encrypted);
}

std::optional<QStringList> Preferences::readBackupHosts() {
  const QVariant stored = settings_->value(kBackupHosts);
  if (!stored.isValid() || !key_) return std::nullopt;
  QStringList hosts;
  for (const auto& entry : stored.toStringList()) {
    auto plain = decrypt(entry);
    if (!plain) {
      logError() << "a stored backup host did not decrypt; the list is removed";
      remove(kBackupHosts);
      return std::nullopt;
    }
    hosts.append(*plain);
  }
  return hosts;
}

bool Preferences::saveResolveHost(const QString& host) {
  const auto cipher = encrypt(host);
  return cipher && write(kResolveHost, *cipher);
}

std::optional<QString> Preferences::readResolveHost() { return readEncrypted(kResolveHost); }

void Preferences::saveDnsChoice(const QString& presetKey) { write(kDnsChoice, presetKey); }
std::optional<QString> Preferences::readDnsChoice() const { return readText(kDnsChoice); }

void Preferences::saveProxyMode(ProxyMode mode) {
  switch (mode) {
    case ProxyMode::GLOBAL_PROXY: write(kProxyMode, QStringLiteral("global_proxy")); return;
    case ProxyMode::AUTO_DNS: write(kProxyMode, QStringLiteral("auto_dns")); return;
    case ProxyMode::AUTO_WHITE: write(kProxyMode, QStringLiteral("auto_white")); return;
    case ProxyMode::DIRECT: write(kProxyMode, QStringLiteral("direct")); return;
  }
}

ProxyMode Preferences::readProxyMode() const {
  const QString stored = readText(kProxyMode).value_or(QString());
  if (stored == QLatin1String("global_proxy")) return ProxyMode::GLOBAL_PROXY;
  if (stored == QLatin1String("auto_white")) return ProxyMode::AUTO_WHITE;
  if (stored == QLatin1String("direct")) return ProxyMode::DIRECT;
  return ProxyMode::AUTO_DNS;
}

bool Preferences::saveRunMode(WindowsRunMode mode) {
  return write(kRunMode, mode == WindowsRunMode::Tun ? QStringLiteral("tun") : QStringLiteral("system"));
}

WindowsRunMode Preferences::readRunMode() const {
  return readText(kRunMode) == QStringLiteral("tun") ? WindowsRunMode::Tun : WindowsRunMode::System;
}

void Preferences::saveBindEmailIgnored(bool ignored) { write(kBindEmail, ignored); }
bool Preferences::readBindEmailIgnored() const { return settings_->value(kBindEmail, false).toBool(); }

void Preferences::saveIntroduceShown() { write(kIntroduce, true); }
bool Preferences::readIntroduceShown() const { return settings_->value(kIntroduce, false).toBool(); }

}  // namespace kelvra::ui
