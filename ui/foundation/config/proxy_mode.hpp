// The enumerations of the service documents and the proxy settings. The text form of
// a value is the enumeration's name, ".", and the value's name.
#pragma once

#include <QString>

namespace kelvra::ui {

// The service's proxy-mode numbers (the rule matcher's fallback for a miss): what
// "ctl"."proxy_mode" and "set_proxy_policy" carry.
enum class ProxyMode : int {
  GLOBAL_PROXY = 0,  // everything by proxy except rejected destinations
  AUTO_WHITE = 1,    // the rules, a miss by proxy
  DIRECT = 2,        // the rules, a miss direct
  AUTO_DNS = 3,      // the rules, a missed domain direct only when it resolves into the country
};

struct LabelText {
  QString english;
  QString chinese;
};

int proxyModeNumber(ProxyMode mode);
// The mode's label as the connect page shows it.
LabelText proxyModeLabel(ProxyMode mode);
QString proxyModeName(ProxyMode mode);

enum class WindowsRunMode { System, Tun };
QString runModeName(WindowsRunMode mode);

// The service log's level; the interface writes "debug" whatever the record holds.
enum class LogLevel { DEBUG, INFO, WARN, ERROR };

}  // namespace kelvra::ui
