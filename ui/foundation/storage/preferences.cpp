/*
 * Keeps the settings in a map in memory, loaded from an INI file at construction and written out
 * whole after each change. Getters answer from values_; setters go through write or remove, which
 * change the map first and then persist it, so a failed save still leaves the new value in effect
 * for this run. QSettings only converts between bytes and map, in parseIni and formatIni. Hosts
 * also pass through encrypt and decrypt, which need key_: without it, reading a host gives nothing
 * and saving one returns false.
 */
#include "ui/foundation/storage/preferences.hpp"

#include "core/account/body_cipher.hpp"
#include "ui/foundation/common/diagnostic_log.hpp"
#include "ui/foundation/common/qt_sizes.hpp"

#include "ui/foundation/storage/owned_file.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

#include <cstdio>
#include <expected>

namespace kelvra::ui {
namespace {

// These strings are the names used in the file. Changing one makes the value already stored under
// the old name invisible to its getter.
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

// QSettings knows the INI form (escapes, lists) but follows links when it opens and
// writes a file. It is given only scratch files of ours, made exclusively in the
// owned folder; the real file is read and written by owned_file.hpp.
std::expected<QVariantMap, QString> parseIni(const QString& path, const QByteArray& bytes) {
  // A zero byte is valid UTF-8, so the decoder below would let it through.
  if (bytes.contains('\0')) return std::unexpected(QStringLiteral("it holds binary data"));
  QStringDecoder utf8(QStringDecoder::Utf8);
  (void)QString(utf8(bytes));
  // The decoder records malformed input while it converts; the converted text itself is not
  // needed.
  if (utf8.hasError()) return std::unexpected(QStringLiteral("it is not text"));
  auto scratch = OwnedFileWriter::begin(path, kOwnerOnlyFile);
  if (!scratch) return std::unexpected(scratch.error().message);
  if (!scratch->write(bytes)) return std::unexpected(QStringLiteral("no room for a scratch copy"));
  // The bytes are already in the scratch file, though it is never committed, so QSettings can read
  // them by name. The scratch writer is declared first and therefore destroyed last, and it
  // deletes the file once QSettings is done with it.
  QSettings ini(scratch->temporaryPath(), QSettings::IniFormat);
  if (ini.status() != QSettings::NoError) return std::unexpected(QStringLiteral("it is not a preferences file"));
  QVariantMap values;
  for (const QString& key : ini.allKeys()) values.insert(key, ini.value(key));
  return values;
}

std::expected<QByteArray, QString> formatIni(const QString& path, const QVariantMap& values) {
  auto scratch = OwnedFileWriter::begin(path, kOwnerOnlyFile);
  if (!scratch) return std::unexpected(scratch.error().message);
  {
    // The inner scope ends the life of this object before the file is read back. sync() is called
    // explicitly so that a failed write shows in status() instead of passing unnoticed in the
    // destructor.
    QSettings ini(scratch->temporaryPath(), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it) ini.setValue(it.key(), it.value());
    ini.sync();
    if (ini.status() != QSettings::NoError) return std::unexpected(QStringLiteral("the preferences cannot be written"));
  }
  // Read by name and not through the writer's descriptor, because QSettings may put a new file in
  // place of the scratch one. Using the limit that load() uses means a file too large to load
  // again is never saved.
  auto bytes = readOwnedFile(scratch->temporaryPath(), Preferences::kSizeLimit);
  if (!bytes) return std::unexpected(bytes.error().message);
  return *bytes;
}

}  // namespace

Preferences::Preferences(const QString& filePath, std::optional<account::BodyKey> bodyKey)
    : path_(filePath), key_(bodyKey) {
  // The folder has to exist before its mode can be set, and both come before load(), which may
  // create a scratch file in it. A folder that cannot be made private is logged but does not stop
  // the start.
  const QString folder = QFileInfo(path_).absolutePath();
  QDir().mkpath(folder);
  if (!setOwnedMode(folder, 0700)) logError() << "the preferences folder cannot be made private:" << folder;
  load();
}

Preferences::~Preferences() = default;

void Preferences::load() {
  auto bytes = readOwnedFile(path_, kSizeLimit);
  // No file is the normal state of a first start: the map stays empty and nothing is reported as
  // set aside.
  if (!bytes && bytes.error().kind == ReadFailure::Missing) return;
  // A failed read and a failed parse are folded into one reason text, so both take the same
  // move-aside path below.
  std::expected<QVariantMap, QString> values = bytes ? parseIni(path_, *bytes) : std::unexpected(bytes.error().message);
  if (values) {
    values_ = std::move(*values);
    setOwnedMode(path_, kOwnerOnlyFile);
    return;
  }
  // Kept for the user to look at (it may hold the only copy of something), out of the way.
  SetAside aside{values.error(),
                 path_ + QDateTime::currentDateTime().toString(QStringLiteral(".'unreadable'-yyyyMMdd-HHmmss"))};
  // The quotes in the date format protect the word, whose letters would otherwise be read as date
  // fields; the name becomes "preferences.ini.unreadable-" plus date and time. rename moves a
  // symbolic link itself, not the file it points to.
  if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside.keptAs).constData()) != 0) {
    logError() << "the unreadable preferences cannot be moved aside:" << path_;
    // An empty keptAs marks that the file is still at path_; startupNotices then names that path
    // instead.
    aside.keptAs.clear();
  }
  logError() << "preferences" << path_ << "unreadable (" << aside.reason << "); kept as" << aside.keptAs;
  set_aside_ = std::move(aside);
}

bool Preferences::persist() {
  // The whole text is built before the real file is touched, so a formatting failure leaves the
  // previous file in place.
  auto bytes = formatIni(path_, values_);
  if (!bytes) {
    logError() << "preferences:" << bytes.error();
    return false;
  }
  auto written = writeFileAtomically(path_, *bytes, kOwnerOnlyFile);
  if (!written) logError() << "preferences:" << written.error().message;
  return written.has_value();
}

std::unique_ptr<Preferences> Preferences::openIn(const QString& folder) {
  std::optional<account::BodyKey> key;
  std::optional<QString> problem;
  // An unusable key does not prevent opening: the store still serves the token, the modes and the
  // other plain values. The reason is attached after construction because the constructor takes
  // only the key.
  if (auto loaded = account::load_body_key()) {
    key = *loaded;
  } else {
    problem = QString::fromStdString(loaded.error().text());
    logError() << "body key unusable; stored hosts are ignored:" << *problem;
  }
  auto preferences = std::make_unique<Preferences>(folder + QLatin1Char('/') + QLatin1String(kFileName), key);
  preferences->body_key_problem_ = std::move(problem);
  return preferences;
}

bool Preferences::write(const QString& key, const QVariant& value) {
  values_.insert(key, value);
  return persist();
}

bool Preferences::remove(const QString& key) {
  values_.remove(key);
  return persist();
}

std::optional<QString> Preferences::readText(const QString& key) const {
  const QVariant value = values_.value(key);
  // QSettings reads an unquoted value with commas, such as a,b, as a string list. toString() would
  // turn that into an empty string, so it is reported as absent instead.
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
  // The key is tested here although decrypt tests it too: decrypt gives the same empty answer for
  // a missing key and for a bad text, and without this test a start without the key would delete
  // the stored hosts.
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
  // Without a key the right-hand side is not evaluated, so a host is never stored in plain form
  // and the previous value stays.
  return cipher && write(kMainHost, *cipher);
}

std::optional<QString> Preferences::readMainHost() { return readEncrypted(kMainHost); }

bool Preferences::saveBackupHosts(const QStringList& hosts) {
  // With the key present encrypt always returns a value, which the dereference in the loop relies
  // on.
  if (!key_) return false;
  QStringList encrypted;
  for (const auto& host : hosts) encrypted.append(*encrypt(host));
  const QVariant stored = values_.value(kBackupHosts);
  // Cipher texts are compared, so the rewrite is skipped only when encrypting gives the same texts
  // as before. toStringList also accepts a plain string, the form a list of one entry takes after
  // it has been reloaded from the file.
  if (stored.isValid() && stored.toStringList() == encrypted) return true;
  return write(kBackupHosts, encrypted);
}

std::optional<QStringList> Preferences::readBackupHosts() {
  const QVariant stored = values_.value(kBackupHosts);
  if (!stored.isValid() || !key_) return std::nullopt;
  QStringList hosts;
  for (const auto& entry : stored.toStringList()) {
    auto plain = decrypt(entry);
    // One bad entry discards the whole list, so a caller never gets a shortened one. `stored` is a
    // copy, so removing the key does not disturb it.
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
  // Covers "auto_dns" itself, a missing value and any unknown word, so a damaged setting falls
  // back to this mode.
  return ProxyMode::AUTO_DNS;
}

bool Preferences::saveRunMode(WindowsRunMode mode) {
  return write(kRunMode, mode == WindowsRunMode::Tun ? QStringLiteral("tun") : QStringLiteral("system"));
}

WindowsRunMode Preferences::readRunMode() const {
  // An absent value compares unequal to "tun", so the system mode is the default.
  return readText(kRunMode) == QStringLiteral("tun") ? WindowsRunMode::Tun : WindowsRunMode::System;
}

void Preferences::saveBindEmailIgnored(bool ignored) { write(kBindEmail, ignored); }
// After a reload the flag is the text "true", while in the run that set it it is a real bool;
// toBool reads both the same way.
bool Preferences::readBindEmailIgnored() const { return values_.value(kBindEmail, false).toBool(); }

void Preferences::saveIntroduceShown() { write(kIntroduce, true); }
bool Preferences::readIntroduceShown() const { return values_.value(kIntroduce, false).toBool(); }

}  // namespace kelvra::ui
