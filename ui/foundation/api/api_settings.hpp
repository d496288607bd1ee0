// The account API client's deployment settings, read from the environment
// (docs/settings.md): the host constants, the client certificate and key, extra trust
// anchors and the initial pins. Nothing secret is built in.
#pragma once

#include <QString>
#include <QStringList>

#include <expected>

namespace kelvra::ui {

struct HostConstants {
  QString channel = QStringLiteral("OFFICIAL");
  QString resourceHost;  // second resolution source
  QString resolveHost;   // third resolution source
  QString ipHost;        // the first current host
  QString webSite;       // opened by the version-too-old dialog
};

struct ApiSettings {
  HostConstants hosts;
  QString clientCertFile;  // PEM chain; empty: no client certificate
  QString clientKeyFile;   // PEM key, mode 0600
  QString caFile;          // extra trust anchors; empty: the system roots only
  QStringList pins;        // lower-case MD5 hex of accepted certificates
};

// True for "https://host[:port]" with an optional trailing "/" and nothing else.
bool isHttpsHostAddress(const QString& address);

// KELVRA_API_IP_HOST, KELVRA_API_RESOURCE_HOST, KELVRA_API_RESOLVE_HOST, KELVRA_WEB_SITE,
// KELVRA_API_CLIENT_CERT_FILE, KELVRA_API_CLIENT_KEY_FILE, KELVRA_API_CA_FILE and
// KELVRA_API_PINS. A host that is not an https address, a certificate without its key
// (or the other way round) or a pin that is not 32 hex characters gives an error text
// naming the setting.
std::expected<ApiSettings, QString> apiSettingsFromEnvironment();

// Where the server-address help sends a user who cannot connect.
struct SupportContacts {
  QString email = QStringLiteral("support@kelvra.invalid");
  QString chat = QStringLiteral("https://support.kelvra.invalid");
};

// KELVRA_SUPPORT_EMAIL (an address: one "@", no spaces) and KELVRA_SUPPORT_CHAT (an https
// address); a missing or unusable value keeps its default (an unusable one is logged).
SupportContacts supportContactsFromEnvironment();

}  // namespace kelvra::ui
