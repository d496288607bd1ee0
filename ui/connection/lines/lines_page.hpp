// The lines list: the user's special lines, then the shared nodes grouped by node type
// with flags, bandwidth, delays and feature chips, and the introduction card. Picking a
// row (a click, Enter or Space, an assistive tool's press) runs the access check and
// opens the connect page; a group's ping button asks the service for the delays of the
// group. A delay change repaints only its own row; the list is rebuilt only when the
// node list or the site settings change what it shows.
#pragma once

#include "ui/connection/lines/lines_model.hpp"

#include <QWidget>

#include <vector>

namespace kelvra::ui {

struct AppScope;
class LineRowDelegate;
class LinesListView;

class LinesPage : public QWidget {
  Q_OBJECT
 public:
  explicit LinesPage(AppScope& scope, QWidget* parent = nullptr);

  LinesListView* view() const { return view_; }
  const LinesModel& model() const { return *model_; }
  // The row of the line `tag`, or an invalid index.
  QModelIndex row(const QString& tag) const { return model_->indexOf(tag); }
  int buildCount() const { return build_count_; }

  void loadNodesWithProgress();
  void pingNodeGroup(const std::vector<SharedNode>& nodes);
  void openLineIssueHelp();

 private:
  LinesModel::Shown current() const;
  void refresh();
  void onLinesChanged();
  void onDelayChanged(const QString& tag);
  void pick(const QModelIndex& index);
  void rebuild(LinesModel::Shown shown);
  QWidget* buildCardHeader(int row);
  QWidget* buildSpecialIntro();

  AppScope& scope_;
  LinesModel* model_;
  LineRowDelegate* delegate_;
  LinesListView* view_;
  int build_count_ = 0;
  bool delay_announced_ = false;
};

}  // namespace kelvra::ui
