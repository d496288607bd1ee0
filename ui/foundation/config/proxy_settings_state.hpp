// The shared state behind the service documents: the Config that a login writes, the
// store's package list, the site settings and the run mode (System or Tun). Setters that
// change what a screen shows notify.
#pragma once

#include "ui/foundation/api/site_settings.hpp"
#include "ui/foundation/api/store_records.hpp"
#include "ui/foundation/config/config.hpp"
#include "ui/foundation/config/proxy_mode.hpp"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvra::ui {

// The preference values loadProxySettings starts from, and the account service's
// hosts that may bypass the rules.
struct ProxySettingsSources {
  ProxyMode proxy_mode = ProxyMode::AUTO_DNS;  // readProxyMode
  std::optional<QString> dns_choice;           // readDnsChoice: a "dns_addr" key
  WindowsRunMode run_mode = WindowsRunMode::System;
  QString current_host;
  QStringList backup_hosts;
};

class ProxySettingsState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  Config& config() { return config_; }
  const Config& config() const { return config_; }
  WindowsRunMode runMode() const { return run_mode_; }
  const std::optional<PackageList>& packageList() const { return package_list_; }
  SiteSettings& siteSettings() { return site_settings_; }
  const SiteSettings& siteSettings() const { return site_settings_; }
  // Whether loadProxySettings has run (a login writes the Config only after it).
  bool loaded() const { return loaded_; }

  // The preferences and hosts into the config and the run mode; no notification.
  void loadProxySettings(const ProxySettingsSources& sources);

  void setProxyMode(ProxyMode mode);
  // Stores the mode through `save` (the preference) first, then announces it.
  void applyRunMode(WindowsRunMode mode, const std::function<void(WindowsRunMode)>& save);
  void setPackageList(PackageList list);
  // Fetched or cached site settings merged into the state's (mergeSiteSettings), then
  // announced, so what a screen shows from them follows without a restart.
  void applySiteSettings(const SiteSettings& fetched);

 signals:
  void proxyModeChanged(kelvra::ui::ProxyMode mode);
  void runModeChanged(kelvra::ui::WindowsRunMode mode);
  void packageListChanged();
  void siteSettingsChanged();

 private:
  Config config_ = defaultConfig();
  std::optional<PackageList> package_list_;
  SiteSettings site_settings_ = defaultSiteSettings();
  WindowsRunMode run_mode_ = WindowsRunMode::System;
  bool loaded_ = false;
};

// Fetched site settings into the state's: contacts, the version when the fetch has one,
// the switches, the backup hosts (replaced in order), the rule file and the DNS pair.
void mergeSiteSettings(SiteSettings& target, const SiteSettings& fetched);

}  // namespace kelvra::ui
