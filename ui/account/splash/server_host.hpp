// The account-service address a user types into the splash's server-address help.
#pragma once

#include <QString>

#include <optional>

namespace kelvra::ui {

// Accepts a host name or address with an optional port ("api.example.com",
// "203.0.113.7:8443") or the same as a full "https://" address with at most a trailing
// "/"; the blanks at both ends are ignored. The host must hold a ".". Anything else
// (paths, queries, user parts, other schemes, bad ports) is refused. Answers the
// address as the account client uses it: "https://" + host [+ ":" + port].
std::optional<QString> normalizedServerHost(const QString& typed);

}  // namespace kelvra::ui
