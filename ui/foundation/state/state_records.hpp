// The account service's records as the shared states, the router and the shell use
// them: exactly the fields they read, with the names and JSON forms the account
// service gives. The account API module owns the full records; when it is present,
// these four names are made aliases of its UserProfile, NodeList, SharedNode and
// SpecialLine (which have these fields and functions too) and this header holds
// nothing else.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvra::ui::state_records {

struct UserProfile {
  qint64 uid = 0;
  QString user_name;
  QString nick_name;
  QString email;
  QString inviter;
  QString token;
  qint64 role = 0;
  qint64 time = 0;
  qint64 flow = 0;
  qint64 pflow = 0;
  bool agent = false;
};

struct SharedNode {
  qint64 id = 0;
  QString node_name;
  QString country;
  QString nodetype;
  QString link;
  qint64 bandwidth = 0;
  qint64 bear = 0;
  QStringList feature;

  // The JSON form: the keys in the order above, feature joined with ",".
  QJsonObject toJson() const;
  // Every key but "feature" required with its type; feature split at "," (absent,
  // null or empty: no features).
  static std::optional<SharedNode> fromJson(const QJsonObject& json);
  bool operator==(const SharedNode&) const = default;
};

struct SpecialLine {
  qint64 id = 0;
  QString package_name;
  QString country;
  QString addr;
  qint64 bandwidth = 0;
  QString link;
  qint64 remain = 0;
  qint64 status = 0;
  QString node_name;

  QJsonObject toJson() const;
  static std::optional<SpecialLine> fromJson(const QJsonObject& json);
  bool operator==(const SpecialLine&) const = default;
};

struct NodeList {
  std::vector<SharedNode> share_node;
  std::vector<SpecialLine> special_node;
  qint64 quick_node = -1;
};

}  // namespace kelvra::ui::state_records

namespace kelvra::ui {
using ProfileRecord = state_records::UserProfile;
using SharedNodeRecord = state_records::SharedNode;
using SpecialLineRecord = state_records::SpecialLine;
using NodeListRecord = state_records::NodeList;
}  // namespace kelvra::ui
