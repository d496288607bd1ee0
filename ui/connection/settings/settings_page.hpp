// The "/settings" page: the default proxy mode, the DNS preset and the editor of the
// user's own rules. A page of its own (no shell): a title bar with a back button over a
// scrolling body.
#pragma once

#include "ui/foundation/config/proxy_mode.hpp"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QComboBox;

namespace kelvra::ui {

class Preferences;
class ProxySettingsState;
class RuleEditor;

// The DNS presets the page offers, in order: the "dns_addr" key and its label.
struct DnsChoice {
  QString key;
  QString label;
};
QList<DnsChoice> dnsChoices();

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  SettingsPage(ProxySettingsState& proxySettings, Preferences& preferences, QString manualRulePath,
               std::function<void()> back, QWidget* parent = nullptr);

  // The chosen DNS key as loaded at start, then the last one saved here.
  const std::optional<QString>& chosenDnsKey() const { return chosen_dns_; }
  bool dnsLoaded() const { return dns_loaded_; }
  RuleEditor* ruleEditor() const { return rules_; }

  // What a choice in the mode card and the DNS drop-down does.
  void chooseProxyMode(ProxyMode mode);
  void chooseDns(const QString& key);

 private:
  QWidget* buildDefaultProxyMode();
  QWidget* buildDnsChoice();
  void showProxyMode();
  void showDnsChoice();

  ProxySettingsState& proxy_settings_;
  Preferences& preferences_;
  std::optional<QString> chosen_dns_;
  bool dns_loaded_ = false;
  QButtonGroup* modes_ = nullptr;
  QComboBox* dns_ = nullptr;
  RuleEditor* rules_ = nullptr;
};

}  // namespace kelvra::ui
