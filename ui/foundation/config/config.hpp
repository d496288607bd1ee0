// The service's configuration document as the interface writes it:
// {"log", "acl", "dns", "ctl"} in that order (the service ignores keys it does not
// know, such as "mode" in "local_dns").
#pragma once

#include "ui/foundation/config/dns_presets.hpp"
#include "ui/foundation/config/proxy_mode.hpp"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvra::ui {

struct Config {
  struct Log {
    LogLevel level = LogLevel::DEBUG;
    QString output = QStringLiteral("console");
  };
  struct LocalDns {
    int mode = 2;
    QString strategy = QStringLiteral("fake_dns");
  };
  struct Dns {
    DnsPair platform = fallbackDnsPair();
    std::optional<DnsPair> setting;  // the user's choice
    LocalDns local_dns;
  };
  struct Ctl {
    bool report_flow = true;
    bool report_log = false;
    ProxyMode proxy_mode = ProxyMode::AUTO_DNS;
  };
  struct Acl {
    QString main_rule_name = QStringLiteral("acl_auto_white.conf");
    QString manual_rule_name = QStringLiteral("acl_manual.conf");
    QString platform_rule_name = QStringLiteral("acl_platform.conf");
    QString geoip_name = QStringLiteral("geoip-cn-private.mmdb");
    // The account service's base URLs whose connections bypass the rules; written
    // only once a host was added.
    std::optional<QStringList> white_host;
  };

  Log log;
  Dns dns;
  Ctl ctl;
  Acl acl;
};

Config defaultConfig();

// The JSON text. "log" is always {"level": "debug", "output": "console"}.
QString configJson(const Config& config);

void setReportFlow(Config& config, bool report_flow);
void setPlatformDns(Config& config, const QString& secure, const QString& bare);
void setDnsChoice(Config& config, const QString& secure, const QString& bare);
// Appends `host` unless the list holds it already (a repeated load adds nothing).
void addWhiteHost(Config& config, const QString& host);

}  // namespace kelvra::ui
