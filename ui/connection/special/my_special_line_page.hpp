// "/my_special_line": the user's static and exclusive lines with location, bandwidth and
// days left, a remark (display name) for each, and the renewal of a line that expires
// within 30 days through the checkout.
#pragma once

#include "ui/foundation/api/node_list.hpp"
#include "ui/foundation/store/checkout_mixin.hpp"
#include "ui/foundation/store/store_env.hpp"

#include <QWidget>

class QLineEdit;

namespace kelvra::ui {

class RecordListView;

class MySpecialLinePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRemarkLength = 12;
  static constexpr int kRenewWithinDays = 30;

  explicit MySpecialLinePage(StoreEnv env, QWidget* parent = nullptr);

  CheckoutMixin& checkout() { return *checkout_; }
  void openRemarkDialog(qint64 lineId);
  void showRenewDialog(qint64 lineId);

 private:
  void rebuild();
  QWidget* buildMySpecialLineCard(const SpecialLine& line);
  void submitRemark(qint64 lineId, QWidget* dialog);
  void onRenewPaid();
  qint64 uid() const;

  StoreEnv env_;
  CheckoutMixin* checkout_;
  RecordListView* list_;
  QString remarkText_;  // what was last typed in a remark dialog of this page
  bool submitting_ = false;
};

}  // namespace kelvra::ui
