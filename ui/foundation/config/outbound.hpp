// The line document the service starts and tests: {"id", "tag", "settings", "type",
// "name", "contry"} in that order. The service reads id, tag, settings (the server
// link) and type ("share" lines have their quota synchronised); name and contry are
// for the interface's own display of the current line.
#pragma once

#include <QString>

namespace kelvra::ui {

struct Outbound {
  qint64 id = 0;
  QString tag;       // "s_" + id for a shared node, "p_" + id for a special line
  QString settings;  // the server link
  QString type;      // "share" or "special"
  QString name;
  QString contry;  // the country code
  friend bool operator==(const Outbound&, const Outbound&) = default;
};

// A shared node's line: tag "s_" + id, type "share".
Outbound sharedNodeOutbound(qint64 id, const QString& link, const QString& node_name, const QString& country);
// A special line: tag "p_" + id, type "special", the package name as its name.
Outbound specialLineOutbound(qint64 id, const QString& link, const QString& package_name, const QString& country);

// The JSON text, keys in the order above.
QString outboundJson(const Outbound& outbound);

}  // namespace kelvra::ui
