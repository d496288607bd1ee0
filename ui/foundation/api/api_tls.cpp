/*
 * Builds the TLS configuration for the account API from PEM files and matches a certificate's
 * digest against a pin list. The build starts from Qt's default configuration, adds extra anchors,
 * then the client chain and key. The first file that fails ends it with an error text, so the
 * caller gets a complete configuration or none.
 */
#include "ui/foundation/api/api_tls.hpp"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QSslKey>

namespace kelvra::ui {

namespace {

std::expected<QByteArray, QString> readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::unexpected(QStringLiteral("cannot read %1").arg(path));
  return file.readAll();
}

std::expected<QSslKey, QString> readPrivateKey(const QString& path) {
  struct stat info{};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return std::unexpected(QStringLiteral("cannot read %1").arg(path));
  // Refused before the content is read if a group or other bit is set: 0640 leaves 040 under the
  // mask and fails, 0600 and 0400 leave 0 and pass.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return std::unexpected(QStringLiteral("%1 must not be readable by group or others (mode 0600)").arg(path));
  auto pem = readFile(path);
  if (!pem) return std::unexpected(pem.error());
  // QSslKey must be told the algorithm and is null on a mismatch, so the same PEM is tried until
  // one fits. No passphrase is passed, so an encrypted key ends in the error below.
  for (auto algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
    QSslKey key(*pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
    if (!key.isNull()) return key;
  }
  return std::unexpected(QStringLiteral("%1 holds no private key").arg(path));
}

}  // namespace

std::expected<QSslConfiguration, QString> apiSslConfiguration(const ApiSettings& settings) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  if (!settings.caFile.isEmpty()) {
    auto pem = readFile(settings.caFile);
    if (!pem) return std::unexpected(pem.error());
    const auto anchors = QSslCertificate::fromData(*pem, QSsl::Pem);
    if (anchors.isEmpty()) return std::unexpected(QStringLiteral("%1 holds no certificate").arg(settings.caFile));
    // Added to the default configuration's anchors, which stay in force.
    configuration.addCaCertificates(anchors);
  }
  if (!settings.clientCertFile.isEmpty()) {
    auto pem = readFile(settings.clientCertFile);
    if (!pem) return std::unexpected(pem.error());
    const auto chain = QSslCertificate::fromData(*pem, QSsl::Pem);
    if (chain.isEmpty()) return std::unexpected(QStringLiteral("%1 holds no certificate").arg(settings.clientCertFile));
    auto key = readPrivateKey(settings.clientKeyFile);
    if (!key) return std::unexpected(key.error());
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(*key);
  }
  return configuration;
}

QString certificateMd5(const QSslCertificate& certificate) {
  return QString::fromLatin1(QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Md5).toHex());
}

bool checkPinnedCertificate(const QSslCertificate& certificate, const QStringList& pins) {
  if (pins.isEmpty() || certificate.isNull()) return false;
  // The match is case-sensitive: a pin in upper-case hex would never equal the digest.
  return pins.contains(certificateMd5(certificate));
}

}  // namespace kelvra::ui
