/*
 * Holds the proxy settings, package list and site settings that screens and the login share, and
 * announces changes by signal. loadProxySettings fills the record silently from saved values; the
 * other setters store first and emit afterwards, so a slot reading the state sees the new value.
 * They emit even when the value is unchanged.
 */
#include "ui/foundation/config/proxy_settings_state.hpp"

#include "ui/foundation/config/dns_presets.hpp"

namespace kelvra::ui {

void ProxySettingsState::loadProxySettings(const ProxySettingsSources& sources) {
  config_.ctl.proxy_mode = sources.proxy_mode;
  // Without a saved choice, a pair set earlier stays as it is.
  if (sources.dns_choice) {
    const DnsPair pair = dnsPreset(*sources.dns_choice);
    setDnsChoice(config_, pair.secure, pair.bare);
  }
  run_mode_ = sources.run_mode;
  // The current host goes in ahead of the backups, and one listed in both appears once. Loading
  // again can add hosts but removes none.
  if (!sources.current_host.isEmpty()) addWhiteHost(config_, sources.current_host);
  for (const auto& host : sources.backup_hosts) addWhiteHost(config_, host);
  loaded_ = true;
}

void ProxySettingsState::setProxyMode(ProxyMode mode) {
  config_.ctl.proxy_mode = mode;
  emit proxyModeChanged(mode);
}

void ProxySettingsState::applyRunMode(WindowsRunMode mode, const std::function<void(WindowsRunMode)>& save) {
  if (save) save(mode);
  run_mode_ = mode;
  emit runModeChanged(mode);
}

void ProxySettingsState::setPackageList(PackageList list) {
  package_list_ = std::move(list);
  emit packageListChanged();
}

void ProxySettingsState::applySiteSettings(const SiteSettings& fetched) {
  mergeSiteSettings(site_settings_, fetched);
  emit siteSettingsChanged();
}

void mergeSiteSettings(SiteSettings& target, const SiteSettings& fetched) {
  target.sys.email = fetched.sys.email;
  target.sys.telegram = fetched.sys.telegram;
  target.sys.webSide = fetched.sys.webSide;
  // A fetch without a version keeps the known one, while the other fields here are overwritten
  // even by empty values.
  if (fetched.version) target.version = fetched.version;
  target.control = fetched.control;
  target.backup = fetched.backup;
  target.acl.url = fetched.acl.url;
  target.acl.md5 = fetched.acl.md5;
  target.dns = fetched.dns;
}

}  // namespace kelvra::ui
