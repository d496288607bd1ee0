// The TLS side of the account API: the configuration every request carries (the
// platform's roots plus the deployment's extra anchors, the client certificate chain and
// its key) and the pin check for a certificate that failed the normal checks.
#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <expected>

#include "ui/foundation/api/api_settings.hpp"

namespace kelvra::ui {

// Builds the configuration from the settings' files. Fails with a text naming the file
// when a file cannot be read or parsed, or when the key file may be read or written by
// group or others (it must be mode 0600 or stricter).
std::expected<QSslConfiguration, QString> apiSslConfiguration(const ApiSettings& settings);

// Lower-case hexadecimal MD5 of the certificate's DER encoding.
QString certificateMd5(const QSslCertificate& certificate);

// A certificate that failed the normal checks is accepted only when its digest is one of
// the pins. An empty pin list accepts nothing (before the first login it is always empty).
bool checkPinnedCertificate(const QSslCertificate& certificate, const QStringList& pins);

}  // namespace kelvra::ui
