#include "core/outbound/plugin_options.hpp"

#include <string>
#include <vector>

namespace kelvra::outbound {
namespace {

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text = text.substr(at + 1);
  }
}

// Fields after the first ones, split at their first "="; fields without one are skipped.
template <class OnField>
void for_each_field(const std::vector<std::string_view>& fields, std::size_t first, OnField on_field) {
  for (std::size_t i = first; i < fields.size(); ++i) {
    const auto eq = fields[i].find('=');
    if (eq == std::string_view::npos) continue;
    on_field(fields[i].substr(0, eq), fields[i].substr(eq + 1));
  }
}

}  // namespace

std::optional<ShadowTlsOptions> parse_shadowtls_options(std::string_view text) {
  const auto fields = split(text, ';');
  if (fields[0] != "stls") return std::nullopt;
  ShadowTlsOptions options;
  std::optional<std::string> password;
  std::optional<std::string> sni;
  std::optional<std::string> alpn;
  for_each_field(fields, 1, [&](std::string_view key, std::string_view value) {
    if (key.ends_with("password")) {
      password.emplace(value);
    } else if (key.ends_with("sni")) {
      sni.emplace(value);
    } else if (key.ends_with("alpn")) {
      alpn.emplace(value);
    } else if (key.ends_with("mode")) {
      if (value == "v2") options.mode = ShadowTlsMode::V2;
      else if (value == "v3" || value == "v3lossy") options.mode = ShadowTlsMode::V3;
    }
  });
  if (!password || !sni) return std::nullopt;
  options.password = std::move(*password);
  options.sni = std::move(*sni);
  if (alpn) {
    std::vector<std::string> names;
    for (auto name : split(*alpn, ',')) names.emplace_back(name);
    options.alpn = std::move(names);
  }
  return options;
}

std::optional<ObfsOptions> parse_obfs_options(std::string_view text) {
  const auto fields = split(text, ';');
  if (fields.size() < 2 || fields[0] != "obfs" || fields[1] != "obfs=http") return std::nullopt;
  ObfsOptions options;
  std::optional<std::string> host;
  for_each_field(fields, 2, [&](std::string_view key, std::string_view value) {
    if (key.ends_with("host")) host.emplace(value);
    else if (key.ends_with("url")) options.path.assign(value);
  });
  if (!host) return std::nullopt;
  options.host = std::move(*host);
  return options;
}

}  // namespace kelvra::outbound
