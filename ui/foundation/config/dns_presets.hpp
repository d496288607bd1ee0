// The resolver pairs the service is given: "secure" a DNS-over-HTTPS address
// ("doh://" + IP + ":443#" + TLS host name), "bare" a plain resolver address.
#pragma once

#include "ui/foundation/api/site_settings.hpp"  // DnsPair

#include <QString>

namespace kelvra::ui {

// The platform pair of a fresh configuration, and the pair of an unknown preset key:
// Alibaba's DNS over HTTPS with the 114DNS resolver.
DnsPair fallbackDnsPair();

// The row of the "dns_addr" preference: "ali", "tencent", "baidu", "qihoo",
// "cloudflare"; any other key gives fallbackDnsPair().
DnsPair dnsPreset(const QString& key);

}  // namespace kelvra::ui
