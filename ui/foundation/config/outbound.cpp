/*
 * Builds the line record for either kind of server and writes it as JSON text. The two makers
 * differ in the tag prefix and the type, so a shared node and a special line with the same id
 * still get different tags: 7 gives "s_7" and "p_7".
 */
#include "ui/foundation/config/outbound.hpp"

#include <nlohmann/json.hpp>

namespace kelvra::ui {

Outbound sharedNodeOutbound(qint64 id, const QString& link, const QString& node_name, const QString& country) {
  return Outbound{id, QStringLiteral("s_%1").arg(id), link, QStringLiteral("share"), node_name, country};
}

Outbound specialLineOutbound(qint64 id, const QString& link, const QString& package_name, const QString& country) {
  return Outbound{id, QStringLiteral("p_%1").arg(id), link, QStringLiteral("special"), package_name, country};
}

QString outboundJson(const Outbound& outbound) {
  // The ordered type keeps the assignment order; the library's default object would sort the keys
  // by name.
  nlohmann::ordered_json json;
  json["id"] = outbound.id;
  json["tag"] = outbound.tag.toStdString();
  json["settings"] = outbound.settings.toStdString();
  json["type"] = outbound.type.toStdString();
  json["name"] = outbound.name.toStdString();
  json["contry"] = outbound.contry.toStdString();
  return QString::fromStdString(json.dump());
}

}  // namespace kelvra::ui
