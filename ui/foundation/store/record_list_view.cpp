/*
 * Shows either a scrolling column of items or an empty-state text, and swaps the whole body on
 * each update. The outer layout lives as long as the view, while `content_` points to the one body
 * it currently holds. Each call to show() retires that body, builds a new one and puts it in the
 * layout, so nothing is updated in place.
 */
#include "ui/foundation/store/record_list_view.hpp"

#include "ui/foundation/store/store_widgets.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvra::ui {

// The object name must be set here because show() derives the names of its children from it: "x"
// gives "xEmpty" and "xScroll".
RecordListView::RecordListView(const QString& objectName, QWidget* parent) : QWidget(parent) {
  setObjectName(objectName);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
}

// Takes over the items: the layouts reparent them, and they are deleted with their body on a later
// call. This overload also hides QWidget::show() for calls made through a RecordListView.
void RecordListView::show(const std::vector<QWidget*>& items, const QString& emptyText, int emptyHeight) {
  if (content_) {
    layout_->removeWidget(content_);
    content_->hide();
    // Deletion waits for the event loop, so a handler of an old item that leads to this call can
    // still return. Until then the old body is hidden and out of the layout, so it neither shows
    // nor takes space.
    content_->deleteLater();
  }
  if (items.empty()) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    auto* label = plainLabel(emptyText, objectName() + QStringLiteral("Empty"));
    style::setEmptyState(label);
    label->setFixedHeight(emptyHeight);
    column->addWidget(label);
    // The stretch takes the remaining height, which keeps the fixed band at the top.
    column->addStretch();
    content_ = holder;
  } else {
    auto* column = new QWidget;
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(20, 12, 20, 12);
    list->setSpacing(10);
    for (auto* item : items) list->addWidget(item);
    // The column is stretched to at least the viewport's height, so without this a few items would
    // spread out over it.
    list->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(objectName() + QStringLiteral("Scroll"));
    scroll->setWidget(column);
    // Makes the column follow the viewport's width, which is needed as the horizontal bar is off
    // and wider content could not be reached by it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = scroll;
  }
  layout_->addWidget(content_);
}

}  // namespace kelvra::ui
