// The lines list: the user's special lines, then the shared nodes grouped by node type
// with flags, bandwidth, delays and feature chips, and the introduction card. A tap on
// a row runs the access check and opens the connect page; a group's ping button asks
// the service for the delays of the group. A delay change updates only its own row;
// the list is rebuilt only when the node list itself changes.
#pragma once

#include "ui/foundation/api/node_list.hpp"

#include <QHash>
#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace kelvra::ui {

struct AppScope;

class LinesPage : public QWidget {
  Q_OBJECT
 public:
  explicit LinesPage(AppScope& scope, QWidget* parent = nullptr);

  // The bandwidth-and-delay text of the row of `tag`, or nullptr.
  QLabel* delayLabel(const QString& tag) const { return delay_labels_.value(tag); }
  QWidget* row(const QString& tag) const { return rows_.value(tag); }
  int buildCount() const { return build_count_; }

  void loadNodesWithProgress();
  void pingNodeGroup(const std::vector<SharedNode>& nodes);
  void openLineIssueHelp();

 private:
  struct Shown {
    std::vector<std::pair<QString, std::vector<SharedNode>>> groups;
    std::vector<SpecialLine> specials;
    bool notice = false;
    bool operator==(const Shown&) const = default;
  };
  Shown current() const;
  void onLinesChanged();
  void onDelayChanged(const QString& tag);
  void buildLineSections();
  QWidget* buildSpecialLineCard();
  QWidget* buildSpecialLineItem(const SpecialLine& line);
  QWidget* buildNodeGroupCard(const QString& title, const std::vector<SharedNode>& nodes);
  QWidget* buildSharedNodeItem(const SharedNode& node);
  QWidget* buildSpecialIntroCard();
  QLabel* buildBandwidthDelay(const QString& tag, qint64 bandwidth);

  AppScope& scope_;
  QVBoxLayout* list_;
  QWidget* sections_ = nullptr;
  Shown shown_;
  QHash<QString, QLabel*> delay_labels_;
  QHash<QString, qint64> bandwidths_;
  QHash<QString, QWidget*> rows_;
  int build_count_ = 0;
  bool delay_announced_ = false;
};

// One feature chip: the text in small type with a border, both in the feature's colour.
QLabel* buildFeatureTag(const QString& feature, QWidget* parent);

}  // namespace kelvra::ui
