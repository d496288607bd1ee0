/*
 * Limits a QListView to rows that can be picked, where a line is any valid index with the
 * ItemIsSelectable flag. Clicks and the pick keys end in pick(), which drops other rows and emits
 * picked. Cursor moves and incoming focus go through nearestLine(), so they settle on lines and
 * pass over headers.
 */
#include "ui/connection/lines/lines_view.hpp"

#include "ui/connection/lines/lines_view_accessible.hpp"

#include <QKeyEvent>
#include <QScrollBar>

namespace kelvra::ui {

LinesListView::LinesListView(QWidget* parent) : QListView(parent) {
  installLinesViewAccessibility();
  setObjectName(QStringLiteral("linesList"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(20);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::StrongFocus);
  // Without mouse tracking, entered and viewportEntered come only while a button is held, and the
  // cursor shape set below depends on them.
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  // The page's background shows between the cards.
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  connect(this, &QAbstractItemView::clicked, this, &LinesListView::pick);
  connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
    viewport()->setCursor(isLine(index) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  });
  connect(this, &QAbstractItemView::viewportEntered, this, [this] { viewport()->unsetCursor(); });
}

bool LinesListView::isLine(const QModelIndex& index) {
  return index.isValid() && index.flags().testFlag(Qt::ItemIsSelectable);
}

void LinesListView::pick(const QModelIndex& index) {
  if (isLine(index)) emit picked(index);
}

void LinesListView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (isLine(currentIndex()) && event->modifiers() == Qt::NoModifier) {
        pick(currentIndex());
        event->accept();
        return;
      }
      break;
    default: break;
  }
  // Other keys go to the base class, which calls moveCursor() for the arrow, Home, End and page
  // keys.
  QListView::keyPressEvent(event);
}

void LinesListView::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  // A current line is kept when focus returns; otherwise the first line becomes current.
  if (!isLine(currentIndex())) {
    const QModelIndex first = nearestLine(0, 1);
    if (first.isValid()) setCurrentIndex(first);
  }
}

void LinesListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  relayout();
}

void LinesListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  // A row's height follows from its kind alone, so a changed row (a new delay) is only
  // repainted. QListView would lay every row out again and repaint the whole list.
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

// Tests `from` itself first, then every `step` rows. With a header at row 0 and a line at row 1,
// (0, 1) gives row 1 and (0, -1) gives an invalid index. A start outside the rows gives an invalid
// index too.
QModelIndex LinesListView::nearestLine(int from, int step) const {
  if (!model()) return {};
  for (int row = from; row >= 0 && row < model()->rowCount(); row += step) {
    const QModelIndex index = model()->index(row, 0);
    if (isLine(index)) return index;
  }
  return {};
}

QModelIndex LinesListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  if (!model()) return {};
  // With no current row, -1 makes MoveDown start at row 0, while MoveUp starts at -2 and finds
  // nothing.
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  const int last = model()->rowCount() - 1;
  QModelIndex next;
  switch (action) {
    case MoveUp:
    case MovePrevious: next = nearestLine(current - 1, -1); break;
    case MoveDown:
    case MoveNext: next = nearestLine(current + 1, 1); break;
    case MoveHome: next = nearestLine(0, 1); break;
    case MoveEnd: next = nearestLine(last, -1); break;
    default: {
      // Page moves: where the view would go, then the nearest line in that direction.
      const QModelIndex moved = QListView::moveCursor(action, modifiers);
      if (!moved.isValid()) return currentIndex();
      const int step = action == MovePageUp ? -1 : 1;
      next = nearestLine(moved.row(), step);
      // If the page move lands past the last line, say on the intro card, the search turns back to
      // the nearest line before it.
      if (!next.isValid()) next = nearestLine(moved.row(), -step);
      break;
    }
  }
  // With no line that way the cursor stays where it is.
  return next.isValid() ? next : currentIndex();
}

}  // namespace kelvra::ui
