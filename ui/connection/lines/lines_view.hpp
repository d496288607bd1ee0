// The lines list's view: a QListView over LinesModel whose line rows are picked by a
// click, by Enter or Space on the current row, or by an assistive tool's press action,
// all through `picked`. The arrow keys move between lines only (headers are passed
// over), and Tab into the list lands on a line.
#pragma once

#include <QListView>

namespace kelvra::ui {

class LinesListView : public QListView {
  Q_OBJECT
 public:
  explicit LinesListView(QWidget* parent = nullptr);

  // Whether `index` is a line that can be picked.
  static bool isLine(const QModelIndex& index);
  // Picks `index` when it is a line, as a click on it does.
  void pick(const QModelIndex& index);
  // Lays the rows out again (a row's height depends on the view's width).
  void relayout() { scheduleDelayedItemsLayout(); }

 signals:
  void picked(const QModelIndex& index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;

 private:
  QModelIndex nearestLine(int from, int step) const;
};

}  // namespace kelvra::ui
