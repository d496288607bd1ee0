/*
 * Converts the mode enumerations to their service number, screen label and text name. In both
 * switches one case breaks out to the final return, which therefore also answers for a value
 * outside the enumeration.
 */
#include "ui/foundation/config/proxy_mode.hpp"

namespace kelvra::ui {

// The enumerator values are themselves the numbers sent, so renumbering them changes the document.
int proxyModeNumber(ProxyMode mode) { return static_cast<int>(mode); }

LabelText proxyModeLabel(ProxyMode mode) {
  switch (mode) {
    case ProxyMode::GLOBAL_PROXY: return {QStringLiteral("Global Proxy"), QStringLiteral("全局代理")};
    case ProxyMode::AUTO_DNS: return {QStringLiteral("Branch Base DNS"), QStringLiteral("智能分流-DNS")};
    // The two rule-based modes share one label, so a label cannot be turned back into a mode.
    case ProxyMode::AUTO_WHITE:
    case ProxyMode::DIRECT: break;
  }
  return {QStringLiteral("Branch Base Rule"), QStringLiteral("智能分流-白名单")};
}

QString proxyModeName(ProxyMode mode) {
  switch (mode) {
    case ProxyMode::GLOBAL_PROXY: return QStringLiteral("ProxyMode.GLOBAL_PROXY");
    case ProxyMode::AUTO_WHITE: return QStringLiteral("ProxyMode.AUTO_WHITE");
    case ProxyMode::DIRECT: return QStringLiteral("ProxyMode.DIRECT");
    case ProxyMode::AUTO_DNS: break;
  }
  return QStringLiteral("ProxyMode.AUTO_DNS");
}

QString runModeName(WindowsRunMode mode) {
  return mode == WindowsRunMode::Tun ? QStringLiteral("WindowsRunMode.Tun") : QStringLiteral("WindowsRunMode.System");
}

}  // namespace kelvra::ui
