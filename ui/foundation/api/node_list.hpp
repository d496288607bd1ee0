// The node list ("/api_v2/node_list"): the shared lines, the user's special lines and the
// quick-connect node.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "ui/foundation/api/json_fields.hpp"

namespace kelvra::ui {

struct SharedNode {
  qint64 id = 0;
  QString nodeName;
  QString country;   // country code for the flag
  QString nodetype;  // node group
  QString link;      // server link
  qint64 bandwidth = 0;
  qint64 bear = 0;
  QStringList feature;  // the answer's text split at ","; absent, null or empty: none

  static ReadResult<SharedNode> read(const nlohmann::json& value);
  // Same keys in the same order, feature joined with ",".
  nlohmann::ordered_json toJson() const;
  bool operator==(const SharedNode&) const = default;
};

struct SpecialLine {
  qint64 id = 0;
  QString packageName;
  QString country;
  QString addr;  // null: empty
  qint64 bandwidth = 0;
  QString link;
  qint64 remain = 0;  // days left
  qint64 status = 0;
  QString nodeName;  // null: empty

  static ReadResult<SpecialLine> read(const nlohmann::json& value);
  // {"id", "package_name", "country", "addr", "link", "bandwidth", "status", "remain", "node_name"}.
  nlohmann::ordered_json toJson() const;
  bool operator==(const SpecialLine&) const = default;
};

struct NodeList {
  QList<SharedNode> shareNode;     // required, answer order
  QList<SpecialLine> specialNode;  // absent or null: none
  qint64 quickNode = -1;           // absent: -1

  static ReadResult<NodeList> read(const nlohmann::json& value);
};

}  // namespace kelvra::ui
