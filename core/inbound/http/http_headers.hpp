// Keep-alive and hop-by-hop header rules of the local HTTP proxy.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <boost/beast/http/fields.hpp>

namespace kelvra::http {

enum class KeepAlive { Close, KeepAlive };

// The verdict of all values of one Connection-like field: "close" alone closes, a list
// holding "keep-alive" keeps alive, anything else says nothing. A later value's verdict
// replaces an earlier one; values with bytes other than visible ASCII or tab are skipped.
std::optional<KeepAlive> keep_alive_verdict(const std::vector<std::string_view>& values);

// Whether a message of this version (major*10+minor) and these fields wants keep-alive.
// Proxy-Connection is read first when it counts; Connection, when it has a verdict, wins.
bool wants_keep_alive(unsigned version, const boost::beast::http::fields& fields, bool proxy_connection_counts);

// Removes the headers that Connection and Proxy-Connection name, then the hop-by-hop
// headers Keep-Alive, Transfer-Encoding, TE, Connection, Trailer, Upgrade,
// Proxy-Authorization, Proxy-Authenticate and Proxy-Connection.
void strip_hop_by_hop_headers(boost::beast::http::fields& fields);

// HTTP/1.0 with keep-alive gets "Connection: keep-alive"; HTTP/1.1 without gets
// "Connection: close"; otherwise nothing changes.
void set_connection_header(unsigned version, boost::beast::http::fields& fields, bool keep_alive);

// All values of the field `name` (case-insensitive), in order.
std::vector<std::string_view> field_values(const boost::beast::http::fields& fields, std::string_view name);

}  // namespace kelvra::http
