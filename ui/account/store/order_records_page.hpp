// The order records page ("/profit_record_page"): what the user bought, for how much,
// when, and the order number. Only Refresh can be tapped.
#pragma once

#include "ui/foundation/store/store_env.hpp"

#include <QList>
#include <QWidget>

namespace kelvra::ui {

class RecordListView;

class ProfitRecordPage : public QWidget {
  Q_OBJECT
 public:
  explicit ProfitRecordPage(StoreEnv env, QWidget* parent = nullptr);

  const QList<OrderRecord>& records() const { return records_; }
  void refreshOrderRecords();

 private:
  void loadOrderRecords();
  void rebuild();
  QWidget* buildOrderRecordItem(const OrderRecord& record, int index);
  qint64 uid() const;

  StoreEnv env_;
  RecordListView* list_;
  QList<OrderRecord> records_;
};

}  // namespace kelvra::ui
