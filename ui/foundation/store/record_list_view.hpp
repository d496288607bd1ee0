// The body of the coupons and order-records pages: a scrolling column of items, or one
// centred text in a band of a given height when there are none.
#pragma once

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace kelvra::ui {

class RecordListView : public QWidget {
  Q_OBJECT
 public:
  RecordListView(const QString& objectName, QWidget* parent = nullptr);
  // Replaces what is shown: `items` in order, or `emptyText` in a band `emptyHeight` high.
  void show(const std::vector<QWidget*>& items, const QString& emptyText, int emptyHeight);

 private:
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
};

}  // namespace kelvra::ui
