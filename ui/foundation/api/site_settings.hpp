// The site settings ("/api_v2/settings/site"; also the encrypted cache of a login):
// contacts, switches, the newest version, backup hosts, the platform rule file and the
// DNS pair.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <nlohmann/json.hpp>

#include "ui/foundation/api/json_fields.hpp"

namespace kelvra::ui {

struct ContactInfo {
  QString email;
  QString telegram;
  QString webSide;
  bool operator==(const ContactInfo&) const = default;
};

struct SiteControl {
  bool specialNodeNullNotice = false;
  bool iosPay = true;
  bool riskNotify = false;
  bool operator==(const SiteControl&) const = default;
};

struct VersionInfo {
  QString os;
  QString version;
  QString note;
  QString url;
  QString md5;
  bool operator==(const VersionInfo&) const = default;
};

struct RuleFileInfo {
  QString url;
  QString md5;  // lower-case hex
  bool operator==(const RuleFileInfo&) const = default;
};

struct DnsPair {
  QString secure;  // DNS over HTTPS: "doh://" + address + ":443#" + TLS name
  QString bare;    // a plain resolver address
  bool operator==(const DnsPair&) const = default;
};

// The built-in pair: the Alibaba public resolver over HTTPS and the Baidu public resolver.
DnsPair builtInDnsPair();

struct SiteSettings {
  ContactInfo sys;
  SiteControl control;
  std::optional<VersionInfo> version;
  QStringList backup;
  RuleFileInfo acl;
  DnsPair dns = builtInDnsPair();

  // "sys" required; the other parts take their defaults when absent.
  static ReadResult<SiteSettings> read(const nlohmann::json& value);
  // {"sys", "control", "version" (null when none), "backup", "acl", "dns"}.
  nlohmann::ordered_json toJson() const;
  bool operator==(const SiteSettings&) const = default;
};

// The state's value before any fetch.
SiteSettings defaultSiteSettings();

}  // namespace kelvra::ui
