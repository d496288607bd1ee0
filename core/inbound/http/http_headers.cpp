/*
 * Decides from the header fields whether a connection persists, and rewrites those fields for the
 * next hop. field_values collects the values, keep_alive_verdict reduces them to one answer, and
 * wants_keep_alive combines that with the version's default. Stripping removes Connection itself,
 * so read the verdict before strip_hop_by_hop_headers and call set_connection_header after it.
 */
#include "core/inbound/http/http_headers.hpp"

#include <array>
#include <string>

#include <boost/beast/core/string.hpp>

namespace kelvra::http {

namespace {

// Bytes above 0x7F are refused whether char is signed (negative, so below 0x20) or unsigned (above
// 0x7E).
bool visible_ascii_or_tab(std::string_view value) {
  for (const char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls `f` at least once and passes empty pieces on: "a,,b" gives "a", "" and "b", and an empty
// value gives one empty piece.
template <class F>
void for_each_piece(std::string_view value, F&& f) {
  for (;;) {
    auto comma = value.find(',');
    f(trim(value.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 9> kHopByHop = {
    "Keep-Alive",         "Transfer-Encoding", "TE", "Connection", "Trailer", "Upgrade", "Proxy-Authorization",
    "Proxy-Authenticate", "Proxy-Connection"};

}  // namespace

// The views point into `fields` and are valid only while those fields stay there.
std::vector<std::string_view> field_values(const boost::beast::http::fields& fields, std::string_view name) {
  std::vector<std::string_view> values;
  for (const auto& field : fields)
    if (boost::beast::iequals(field.name_string(), name)) values.push_back(field.value());
  return values;
}

std::optional<KeepAlive> keep_alive_verdict(const std::vector<std::string_view>& values) {
  std::optional<KeepAlive> verdict;
  for (std::string_view value : values) {
    if (!visible_ascii_or_tab(value)) continue;
    // Only a value that is "close" as a whole closes: "close, keep-alive" falls through to the
    // list search and keeps alive, and "close, x" leaves the earlier verdict as it was.
    if (boost::beast::iequals(value, "close")) {
      verdict = KeepAlive::Close;
      continue;
    }
    bool found = false;
    for_each_piece(value, [&](std::string_view piece) {
      if (!found && boost::beast::iequals(piece, "keep-alive")) found = true;
    });
    if (found) verdict = KeepAlive::KeepAlive;
  }
  return verdict;
}

bool wants_keep_alive(unsigned version, const boost::beast::http::fields& fields, bool proxy_connection_counts) {
  // The version sets the default: 11 keeps alive, 10 does not.
  bool keep = version >= 11;
  if (proxy_connection_counts) {
    if (auto v = keep_alive_verdict(field_values(fields, "Proxy-Connection"))) keep = *v == KeepAlive::KeepAlive;
  }
  if (auto v = keep_alive_verdict(field_values(fields, "Connection"))) keep = *v == KeepAlive::KeepAlive;
  return keep;
}

void strip_hop_by_hop_headers(boost::beast::http::fields& fields) {
  // Names are copied because the erasing below may remove the very field they were read from, as
  // with "Connection: connection, x-a".
  std::vector<std::string> named;
  for (std::string_view header : {"Connection", "Proxy-Connection"}) {
    for (std::string_view value : field_values(fields, header)) {
      // A lone "close" is an option, not a header name, so a field called "close" is not removed
      // for it.
      if (!visible_ascii_or_tab(value) || boost::beast::iequals(value, "close")) continue;
      for_each_piece(value, [&](std::string_view piece) { named.emplace_back(piece); });
    }
  }
  // Pieces that cannot be a header name, such as the empty one in "a,,b", are passed over.
  for (const auto& name : named)
    if (is_token(name)) fields.erase(name);
  for (std::string_view name : kHopByHop) fields.erase(name);
}

// Writes only the answer that differs from the version's default.
void set_connection_header(unsigned version, boost::beast::http::fields& fields, bool keep_alive) {
  if (version < 11) {
    if (keep_alive) fields.set("Connection", "keep-alive");
  } else if (!keep_alive) {
    fields.set("Connection", "close");
  }
}

}  // namespace kelvra::http
