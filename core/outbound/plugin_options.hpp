// The plugin option texts a shadowsocks link may carry:
//   stls;password=...;sni=...;alpn=h2,http/1.1;mode=v3
//   obfs;obfs=http;obfs-host=example.com;obfs-url=/index
#pragma once

#include <optional>
#include <string_view>

#include "core/outbound/outbound_settings.hpp"

namespace kelvra::outbound {

// Nothing when the text is refused; the connector reports its own text then.
std::optional<ShadowTlsOptions> parse_shadowtls_options(std::string_view text);
std::optional<ObfsOptions> parse_obfs_options(std::string_view text);

}  // namespace kelvra::outbound
