/*
 * Presents the list to assistive tools as a tree: ListAccessible stands for the view and makes a
 * RowAccessible when a row is first asked for. Rows are registered with QAccessible and kept by
 * row number until the model's rows change, when dropRows() deletes them. A row stores just the
 * view and its number and reads texts, position and state afresh on each call, so a new delay
 * needs no update here. The factory must be installed before a tool first asks for the view's
 * interface, or Qt would supply its own.
 */
#include "ui/connection/lines/lines_view_accessible.hpp"

#include "ui/connection/lines/lines_view.hpp"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace kelvra::ui {

namespace {

// One row of the list. Rows have no object of their own: the list makes them on demand,
// keeps them by row, and drops them when the rows change.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  RowAccessible(LinesListView* view, int row) : view_(view), row_(row) {}

  bool isValid() const override { return view_ && view_->model() && row_ < view_->model()->rowCount(); }
  // With no QObject behind it, a row can't be found through queryAccessibleInterface(); the list
  // registers it by hand and keeps its id.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // QAccessible keeps one interface per object, so this gives the view's existing ListAccessible,
  // or null once the view is gone.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }

  // Null for rows without an index widget, so line rows have no children, while a header or intro
  // row has its widget as the single child.
  QWidget* widget() const { return isValid() ? view_->indexWidget(index()) : nullptr; }
  int childCount() const override { return widget() ? 1 : 0; }
  QAccessibleInterface* child(int at) const override {
    return at == 0 && widget() ? QAccessible::queryAccessibleInterface(widget()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && widget() && child->object() == widget() ? 0 : -1;
  }

  QString text(QAccessible::Text kind) const override {
    if (!isValid()) return {};
    if (kind == QAccessible::Name) return index().data(Qt::AccessibleTextRole).toString();
    if (kind == QAccessible::Description) return index().data(Qt::AccessibleDescriptionRole).toString();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect area = view_->visualRect(index());
    // visualRect() is in viewport coordinates, but assistive tools expect screen coordinates.
    return QRect(view_->viewport()->mapToGlobal(area.topLeft()), area.size());
  }
  QAccessible::Role role() const override { return line() ? QAccessible::ListItem : QAccessible::Grouping; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    // A row scrolled out of a visible view is offscreen only; in a hidden view it is both
    // invisible and offscreen.
    const QRect area = view_->visualRect(index());
    if (!view_->isVisible() || !view_->viewport()->rect().intersects(area)) {
      state.invisible = !view_->isVisible();
      state.offscreen = true;
    }
    if (line()) {
      state.focusable = true;
      state.selectable = true;
      state.focused = view_->hasFocus() && view_->currentIndex() == index();
      state.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index());
    }
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast is needed because the class has two bases: the caller reads the void pointer as the
    // action interface, so it must hold that base's address.
    return type == QAccessible::ActionInterface && line() ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override {
    if (!line()) return {};
    return {pressAction(), setFocusAction()};
  }
  void doAction(const QString& action) override {
    if (!line()) return;
    if (action == pressAction()) {
      // The row becomes current before it is picked, as with a click. Keep pick() last: what it
      // starts may change the model's rows, and that deletes this object.
      view_->setCurrentIndex(index());
      view_->pick(index());
    } else if (action == setFocusAction()) {
      view_->setCurrentIndex(index());
      view_->setFocus(Qt::OtherFocusReason);
    }
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == pressAction()) return {QStringLiteral("Return"), QStringLiteral("Space")};
    return {};
  }

 private:
  // Requires isValid(), since neither the view nor its model is checked here. Callers test it
  // directly or through line() or widget().
  QModelIndex index() const { return view_->model()->index(row_, 0); }
  bool line() const { return isValid() && LinesListView::isLine(index()); }

  // Becomes null when the view is destroyed, which turns isValid() false for a row that a tool
  // still holds.
  QPointer<LinesListView> view_;
  int row_;
};

class ListAccessible : public QAccessibleWidget {
 public:
  explicit ListAccessible(LinesListView* view) : QAccessibleWidget(view, QAccessible::List) { watchModel(); }
  ~ListAccessible() override {
    // The connections have the view as their context, not this object, so they must be cut by
    // hand: a later model signal would otherwise call dropRows() on a destroyed list.
    for (const auto& connection : std::as_const(connections_)) QObject::disconnect(connection);
    dropRows();
  }

  int childCount() const override { return view() && view()->model() ? view()->model()->rowCount() : 0; }
  QAccessibleInterface* child(int at) const override {
    if (at < 0 || at >= childCount()) return nullptr;
    // The view may have been given another model since the last call, which the old model's
    // signals don't tell. Checking first keeps a row of the old model from being found in the
    // cache.
    watchModel();
    const auto found = rows_.constFind(at);
    if (found != rows_.constEnd()) return QAccessible::accessibleInterface(*found);
    auto* row = new RowAccessible(view(), at);
    // Registration hands the row to QAccessible, which owns it until dropRows() deletes it by this
    // id.
    rows_.insert(at, QAccessible::registerAccessibleInterface(row));
    return row;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Searches only the rows made so far; an interface that isn't among them gives -1.
    for (auto it = rows_.constBegin(); it != rows_.constEnd(); ++it)
      if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!view()) return nullptr;
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    if (!view() || !view()->hasFocus() || !view()->currentIndex().isValid()) return nullptr;
    return child(view()->currentIndex().row());
  }

 private:
  LinesListView* view() const { return static_cast<LinesListView*>(object()); }

  // Rows are made again after any change of the rows: a row number may mean another line.
  void watchModel() const {
    QAbstractItemModel* model = view() ? view()->model() : nullptr;
    if (model == watched_) return;
    dropRows();
    for (const auto& connection : std::as_const(connections_)) QObject::disconnect(connection);
    connections_.clear();
    watched_ = model;
    if (!model) return;
    auto drop = [this] { dropRows(); };
    // These signals can change which line a row number means. dataChanged is left out because rows
    // read their data on each call.
    connections_ << QObject::connect(model, &QAbstractItemModel::modelReset, view(), drop)
                 << QObject::connect(model, &QAbstractItemModel::layoutChanged, view(), drop)
                 << QObject::connect(model, &QAbstractItemModel::rowsInserted, view(), drop)
                 << QObject::connect(model, &QAbstractItemModel::rowsRemoved, view(), drop);
  }
  void dropRows() const {
    for (const QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
    rows_.clear();
  }

  // Mutable because child() is const in Qt's interface, yet has to fill the cache and follow the
  // model.
  mutable QHash<int, QAccessible::Id> rows_;
  mutable QPointer<QAbstractItemModel> watched_;
  mutable QList<QMetaObject::Connection> connections_;
};

QAccessibleInterface* linesViewFactory(const QString& className, QObject* object) {
  // Qt may also ask with the names of base classes, so only the exact class name is answered. A
  // null result lets Qt go on to its other factories.
  if (className == QLatin1String(LinesListView::staticMetaObject.className()))
    if (auto* view = qobject_cast<LinesListView*>(object)) return new ListAccessible(view);
  return nullptr;
}

}  // namespace

void installLinesViewAccessibility() {
  // A local static is initialized once, however many views are built. The comma expression gives
  // the void call a value to store.
  static const bool installed = (QAccessible::installFactory(linesViewFactory), true);
  Q_UNUSED(installed);
}

}  // namespace kelvra::ui
