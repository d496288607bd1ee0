/*
 * Turns two local files into lower-case hex text: the machine id through a keyed hash, the running
 * executable through plain SHA-256. A file that cannot be opened, or gives no usable content,
 * yields nullopt instead of an error text.
 */
#include "host/device_identity.hpp"

#include "platform/settings.hpp"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>

namespace kelvra::host {

namespace {

constexpr qint64 kMachineIdLimit = 256;

}  // namespace

QByteArray deviceIdKey() {
  return QByteArray::fromStdString(platform::setting_or("KELVRA_DEVICE_ID_KEY", kDefaultDeviceIdKey));
}

std::optional<QString> deviceId(const QString& machine_id_file, const QByteArray& key) {
  QFile file(machine_id_file);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Trimmed so that "abc\n" and "abc" give one identifier. Bytes past the limit are ignored, and a
  // file of blanks counts as no id.
  const QByteArray id = file.read(kMachineIdLimit).trimmed();
  if (id.isEmpty()) return std::nullopt;
  return QString::fromLatin1(QMessageAuthenticationCode::hash(id, key, QCryptographicHash::Sha256).toHex());
}

std::optional<QString> applicationSignature() {
  QFile file(QCoreApplication::applicationFilePath());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return std::nullopt;
  return QString::fromLatin1(hash.result().toHex());
}

QString environmentCheck() { return QStringLiteral("0"); }

}  // namespace kelvra::host
