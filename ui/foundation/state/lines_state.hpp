// LinesState: the last node list (shared nodes grouped by node type, the special lines,
// the quick node) and the latest delay of each line tag. One per process.
#pragma once

#include "ui/foundation/api/account_service.hpp"

#include <QHash>
#include <QObject>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelvra::ui {

class LinesState : public QObject {
  Q_OBJECT
 public:
  using Group = std::pair<QString, std::vector<SharedNode>>;

  explicit LinesState(AccountService& service, QObject* parent = nullptr);

  // Groups in order of the first node of each type, nodes in answer order.
  const std::vector<Group>& groups() const { return groups_; }
  const std::vector<SpecialLine>& specialLines() const { return special_lines_; }
  qint64 quickNodeId() const { return quick_node_id_; }

  void applyNodeList(const NodeList& list);
  // Fetches the node list for `uid` (the service retries); done(true) when applied.
  void fetchNodeList(qint64 uid, std::function<void(bool)> done);

  void setLineDelay(const QString& tag, int delay);
  std::optional<int> lineDelay(const QString& tag) const;

  // Look-ups by line tag ("s_" + id, "p_" + id).
  std::optional<SharedNode> findSharedNode(const QString& tag) const;
  std::optional<SpecialLine> findSpecialLine(const QString& tag) const;
  std::optional<SharedNode> findQuickNode() const;
  std::optional<SpecialLine> firstSpecialLine() const;
  int countSharedNodes() const;

  static QString sharedNodeTag(const SharedNode& node) { return QStringLiteral("s_%1").arg(node.id); }
  static QString specialLineTag(const SpecialLine& line) { return QStringLiteral("p_%1").arg(line.id); }

 signals:
  void changed();
  void delayChanged(const QString& tag);

 private:
  AccountService& service_;
  std::vector<Group> groups_;
  std::vector<SpecialLine> special_lines_;
  qint64 quick_node_id_ = 0;
  QHash<QString, int> delays_;
};

}  // namespace kelvra::ui
