/*
 * Reads the deployment settings from environment variables and checks their form.
 * apiSettingsFromEnvironment walks a table of hosts, then takes the certificate files and the
 * pins, and stops at the first bad value with a text naming the variable.
 * supportContactsFromEnvironment is lenient: a bad contact is logged and the default stays. File
 * names are only passed on; no file is opened here.
 */
#include "ui/foundation/api/api_settings.hpp"

#include <QRegularExpression>
#include <QUrl>

namespace kelvra::ui {

namespace {

// Unset, empty and blank variables all come out empty, which the callers take as not set.
QString setting(const char* name) { return qEnvironmentVariable(name).trimmed(); }

// The member pointer lets one loop fill every host field, so a new host needs only its field and a
// row in the table.
struct HostSetting {
  const char* name;
  QString HostConstants::* field;
  const char* fallback;
};

// Addresses under the reserved ".invalid" name: an unconfigured client never reaches anybody.
const HostSetting kHostSettings[] = {
    {"KELVRA_API_IP_HOST", &HostConstants::ipHost, "https://api.kelvra.invalid"},
    {"KELVRA_API_RESOURCE_HOST", &HostConstants::resourceHost, "https://resource.kelvra.invalid"},
    {"KELVRA_API_RESOLVE_HOST", &HostConstants::resolveHost, "https://resolve.kelvra.invalid"},
    {"KELVRA_WEB_SITE", &HostConstants::webSite, "https://www.kelvra.invalid"},
};

}  // namespace

// Allows a scheme, a host and a port, with at most "/" behind them, because requestUrl appends the
// path to this text. installHosts holds resolved hosts to the same rule.
bool isHttpsHostAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty() &&
         url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QStringLiteral("/")) && !url.hasQuery() &&
         !url.hasFragment();
}

SupportContacts supportContactsFromEnvironment() {
  SupportContacts contacts;
  static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
  if (const QString email = setting("KELVRA_SUPPORT_EMAIL"); !email.isEmpty()) {
    if (address.match(email).hasMatch()) contacts.email = email;
    else qWarning("KELVRA_SUPPORT_EMAIL is not an e-mail address; the default is shown");
  }
  // Unlike a host address, this one may carry a path and a query.
  if (const QString chat = setting("KELVRA_SUPPORT_CHAT"); !chat.isEmpty()) {
    const QUrl url(chat, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty()) contacts.chat = chat;
    else qWarning("KELVRA_SUPPORT_CHAT is not an https address; the default is shown");
  }
  return contacts;
}

std::expected<ApiSettings, QString> apiSettingsFromEnvironment() {
  ApiSettings settings;
  for (const auto& host : kHostSettings) {
    QString value = setting(host.name);
    if (value.isEmpty()) value = QString::fromLatin1(host.fallback);
    if (!isHttpsHostAddress(value))
      return std::unexpected(QStringLiteral("%1 is not an https address").arg(QLatin1String(host.name)));
    settings.hosts.*host.field = value;
  }
  settings.clientCertFile = setting("KELVRA_API_CLIENT_CERT_FILE");
  settings.clientKeyFile = setting("KELVRA_API_CLIENT_KEY_FILE");
  // True when exactly one of the two is set; both empty means no client certificate.
  if (settings.clientCertFile.isEmpty() != settings.clientKeyFile.isEmpty())
    return std::unexpected(QStringLiteral("KELVRA_API_CLIENT_CERT_FILE and KELVRA_API_CLIENT_KEY_FILE go together"));
  settings.caFile = setting("KELVRA_API_CA_FILE");
  static const QRegularExpression md5Hex(QStringLiteral("^[0-9a-f]{32}$"));
  // A trailing comma is skipped, but a part holding only spaces is kept by the split, trims to
  // nothing and fails the check. Upper-case pins are accepted and stored in lower case.
  for (const auto& pin : setting("KELVRA_API_PINS").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString clean = pin.trimmed().toLower();
    if (!md5Hex.match(clean).hasMatch())
      return std::unexpected(QStringLiteral("KELVRA_API_PINS holds a pin that is not MD5 hex"));
    settings.pins.push_back(clean);
  }
  return settings;
}

}  // namespace kelvra::ui
