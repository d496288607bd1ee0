/*
 * Builds the service's configuration text from the in-memory Config and holds the setters that
 * fill that record. A setter only changes its field; the document exists when configJson is
 * called, so a later change needs a new call. Each section is built as its own object and then
 * moved into the root, and the ordered JSON type keeps keys in the order they are assigned.
 */
#include "ui/foundation/config/config.hpp"

#include <nlohmann/json.hpp>

namespace kelvra::ui {

namespace {

using Json = nlohmann::ordered_json;

Json pairJson(const DnsPair& pair) {
  Json json;
  json["secure"] = pair.secure.toStdString();
  json["bare"] = pair.bare.toStdString();
  return json;
}

}  // namespace

Config defaultConfig() { return Config{}; }

QString configJson(const Config& config) {
  Json log;
  log["level"] = "debug";
  log["output"] = "console";

  Json acl;
  acl["main_rule_name"] = config.acl.main_rule_name.toStdString();
  acl["manual_rule_name"] = config.acl.manual_rule_name.toStdString();
  acl["platform_rule_name"] = config.acl.platform_rule_name.toStdString();
  acl["geoip_name"] = config.acl.geoip_name.toStdString();
  // The key is left out entirely until a host was added, unlike "setting" below, which is written
  // as null when there is no choice.
  if (config.acl.white_host) {
    Json hosts = Json::array();
    for (const auto& host : *config.acl.white_host) hosts.push_back(host.toStdString());
    acl["white_host"] = std::move(hosts);
  }

  Json local_dns;
  local_dns["mode"] = config.dns.local_dns.mode;
  local_dns["strategy"] = config.dns.local_dns.strategy.toStdString();
  Json dns;
  dns["platform"] = pairJson(config.dns.platform);
  dns["setting"] = config.dns.setting ? pairJson(*config.dns.setting) : Json(nullptr);
  dns["local_dns"] = std::move(local_dns);

  Json ctl;
  ctl["report_flow"] = config.ctl.report_flow;
  ctl["report_log"] = config.ctl.report_log;
  // Carried as a number, so ProxyMode::AUTO_DNS appears as 3.
  ctl["proxy_mode"] = proxyModeNumber(config.ctl.proxy_mode);

  Json json;
  json["log"] = std::move(log);
  json["acl"] = std::move(acl);
  json["dns"] = std::move(dns);
  json["ctl"] = std::move(ctl);
  return QString::fromStdString(json.dump());
}

void setReportFlow(Config& config, bool report_flow) { config.ctl.report_flow = report_flow; }

void setPlatformDns(Config& config, const QString& secure, const QString& bare) {
  config.dns.platform = DnsPair{secure, bare};
}

void setDnsChoice(Config& config, const QString& secure, const QString& bare) {
  config.dns.setting = DnsPair{secure, bare};
}

void addWhiteHost(Config& config, const QString& host) {
  // The list must exist before the next line dereferences it. Entries are compared as exact text,
  // so the same address with and without a trailing slash counts as two hosts.
  if (!config.acl.white_host) config.acl.white_host.emplace();
  if (!config.acl.white_host->contains(host)) config.acl.white_host->append(host);
}

}  // namespace kelvra::ui
