/*
 * Turns shared nodes and special lines into JSON objects and back. Reading goes through two typed
 * helpers that give no value for a missing or wrongly typed key. Each fromJson reads its required
 * fields before it fills the record, so one bad field rejects the whole record and a half-filled
 * one is never returned.
 */
#include "ui/foundation/state/state_records.hpp"

#include <QJsonArray>
#include <QJsonValue>

namespace kelvra::ui::state_records {
namespace {

// JSON numbers arrive as doubles; an integer field accepts only whole numbers.
std::optional<qint64> integerAt(const QJsonObject& json, const char* key) {
  const QJsonValue value = json.value(QLatin1String(key));
  // A missing key reads as an undefined value, so it ends here just like a wrong type.
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // The cast drops the fraction, so 12.0 compares equal and gives 12, while 12.5 becomes 12,
  // differs and is refused.
  if (number != static_cast<double>(static_cast<qint64>(number))) return std::nullopt;
  return static_cast<qint64>(number);
}

std::optional<QString> textAt(const QJsonObject& json, const char* key, bool nullIsEmpty = false) {
  const QJsonValue value = json.value(QLatin1String(key));
  if (value.isString()) return value.toString();
  // Only an explicit null counts as empty here; a missing key is undefined, not null, and still
  // gives no value.
  if (nullIsEmpty && value.isNull()) return QString();
  return std::nullopt;
}

}  // namespace

QJsonObject SharedNode::toJson() const {
  // Features "a" and "b" are written as "a,b", so a feature that itself contains a comma would be
  // read back as two.
  return QJsonObject{{"id", id},     {"node_name", node_name}, {"country", country},
                     {"nodetype", nodetype}, {"link", link},   {"bandwidth", bandwidth},
                     {"bear", bear}, {"feature", feature.join(QLatin1Char(','))}};
}

std::optional<SharedNode> SharedNode::fromJson(const QJsonObject& json) {
  SharedNode node;
  const auto id = integerAt(json, "id");
  const auto name = textAt(json, "node_name");
  const auto country = textAt(json, "country");
  const auto nodetype = textAt(json, "nodetype");
  const auto link = textAt(json, "link");
  const auto bandwidth = integerAt(json, "bandwidth");
  const auto bear = integerAt(json, "bear");
  // The test is whether a value was read, not what it is: an id of 0 or an empty name passes.
  if (!id || !name || !country || !nodetype || !link || !bandwidth || !bear) return std::nullopt;
  node.id = *id;
  node.node_name = *name;
  node.country = *country;
  node.nodetype = *nodetype;
  node.link = *link;
  node.bandwidth = *bandwidth;
  node.bear = *bear;
  // toString() gives an empty string for anything that is not a string, so a "feature" of the
  // wrong type means no features and does not reject the node.
  const QString features = json.value(QLatin1String("feature")).toString();
  // Splitting an empty string would give a list with one empty feature; the check keeps the list
  // empty, so a node without features survives a round trip.
  if (!features.isEmpty()) node.feature = features.split(QLatin1Char(','));
  return node;
}

QJsonObject SpecialLine::toJson() const {
  return QJsonObject{{"id", id},         {"package_name", package_name}, {"country", country},
                     {"addr", addr},     {"link", link},                 {"bandwidth", bandwidth},
                     {"status", status}, {"remain", remain},             {"node_name", node_name}};
}

std::optional<SpecialLine> SpecialLine::fromJson(const QJsonObject& json) {
  SpecialLine line;
  const auto id = integerAt(json, "id");
  const auto package = textAt(json, "package_name");
  const auto country = textAt(json, "country");
  // addr and node_name may be null and then read as empty, but their keys must be present. toJson
  // writes such a field back as an empty string, not as null.
  const auto addr = textAt(json, "addr", true);
  const auto bandwidth = integerAt(json, "bandwidth");
  const auto link = textAt(json, "link");
  const auto remain = integerAt(json, "remain");
  const auto status = integerAt(json, "status");
  const auto nodeName = textAt(json, "node_name", true);
  if (!id || !package || !country || !addr || !bandwidth || !link || !remain || !status || !nodeName)
    return std::nullopt;
  line.id = *id;
  line.package_name = *package;
  line.country = *country;
  line.addr = *addr;
  line.bandwidth = *bandwidth;
  line.link = *link;
  line.remain = *remain;
  line.status = *status;
  line.node_name = *nodeName;
  return line;
}

}  // namespace kelvra::ui::state_records
