/*
 * Maps a preset key to its pair of resolver addresses by walking a small compile-time table. Both
 * a failed lookup and a fresh configuration end in fallbackDnsPair, so a caller gets a usable pair
 * for whatever key it passes.
 */
#include "ui/foundation/config/dns_presets.hpp"

#include <array>
#include <string_view>

namespace kelvra::ui {

namespace {

constexpr const char* kAliSecure = "doh://223.5.5.5:443#dns.alidns.com";
// DNSPod's service is reached by its address, which also stands as the TLS host name.
constexpr const char* kDnsPodSecure = "doh://1.12.12.12:443#1.12.12.12";

struct PresetRow {
  std::string_view key;
  const char* secure;
  const char* bare;
};

constexpr std::array kPresets{
    PresetRow{"ali", kAliSecure, "223.5.5.5"},
    PresetRow{"tencent", kDnsPodSecure, "119.29.29.29"},
    PresetRow{"baidu", kDnsPodSecure, "180.76.76.76"},
    PresetRow{"qihoo", "doh://101.226.4.6:443#doh.360.cn", "101.226.4.6"},
    PresetRow{"cloudflare", "doh://1.1.1.1:443#cloudflare-dns.com", "1.1.1.1"},
};

}  // namespace

DnsPair fallbackDnsPair() { return DnsPair{QString::fromLatin1(kAliSecure), QStringLiteral("114.114.114.114")}; }

DnsPair dnsPreset(const QString& key) {
  const QByteArray wanted = key.toUtf8();
  for (const auto& row : kPresets) {
    if (std::string_view(wanted.constData(), static_cast<std::size_t>(wanted.size())) == row.key)
      return DnsPair{QString::fromLatin1(row.secure), QString::fromLatin1(row.bare)};
  }
  return fallbackDnsPair();
}

}  // namespace kelvra::ui
