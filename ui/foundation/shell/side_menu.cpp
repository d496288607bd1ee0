/*
 * Builds the menu column: a scrolling list of entry buttons, a divider and the account status
 * strip. The constructor lays out the fixed parts, decides which groups start open and calls
 * rebuildEntries, which makes a fresh list widget from the profile through addEntry and swaps it
 * into the scroll area. The same rebuild runs on AccountState::changed and after a group is
 * toggled. The names of the open groups are kept outside the list widget, so they survive each
 * rebuild.
 */
#include "ui/foundation/shell/side_menu.hpp"

#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/shell/account_status.hpp"
#include "ui/foundation/shell/menu_items.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

namespace kelvra::ui {
namespace {

// "/user_change_pw" -> "menu_user_change_pw"; groups are named by their title key.
QString entryName(const QString& route, const LocalText& title) {
  // The result is also the key of a group in expanded_, so two groups with the same name would
  // open and close together.
  if (route.isEmpty() || route == QLatin1String("/404"))
    return QStringLiteral("menu_") + QString::fromLatin1(title.key.data(), static_cast<qsizetype>(title.key.size()));
  return QStringLiteral("menu") + QString(route).replace(QLatin1Char('/'), QLatin1Char('_'));
}

}  // namespace

// The menu keeps a reference to the scope and its click handlers use it, so the scope must outlive
// the menu.
SideMenu::SideMenu(AppScope& scope, std::optional<QString> routeLabel, QWidget* parent)
    : QWidget(parent), scope_(scope), route_label_(std::move(routeLabel)), scroll_(new QScrollArea(this)) {
  setObjectName(QStringLiteral("sideMenu"));
  setAccessibleName(foundation_texts::sideMenu.text());
  // Window and Base get the same colour, so a child that inherits this palette matches the menu
  // whichever of the two it paints with.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colors::background);
  colours.setColor(QPalette::Base, colors::background);
  setPalette(colours);
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(0);
  scroll_->setObjectName(QStringLiteral("sideMenuEntries"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab goes to the entries themselves; the list scrolls to the focused one.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);
  column->addSpacing(8);
  auto* divider = style::divider(this);
  divider->setObjectName(QStringLiteral("sideMenuDivider"));
  column->addWidget(divider);
  column->addSpacing(8);
  column->addWidget(new AccountStatusView(scope.account, this));
  const QString location =
      highlightedLocation(route_label_, scope_.router ? scope_.router->currentLocation() : QString());
  // This runs once. Later rebuilds leave the set alone, so a group the user closes stays closed
  // even when the location is inside it, and a group that first appears with a later profile
  // starts closed.
  for (const auto& item : buildMenuItems(scope_.account.profile()))
    if (item.isGroup() && isGroupExpanded(item, location)) expanded_.insert(entryName(item.route, *item.title));
  connect(&scope.account, &AccountState::changed, this, &SideMenu::rebuildEntries);
  rebuildEntries();
}

void SideMenu::addEntry(QVBoxLayout* list, const QString& objectName, const QString& title, const QString& icon,
                        bool highlighted, std::optional<bool> groupOpen, int indent, std::function<void()> onTap) {
  auto* button = new QPushButton(buttonText(title), entries_);
  button->setObjectName(objectName);
  button->setAccessibleName(title);
  button->setIcon(assetIcon(icon));
  button->setIconSize(QSize(sizes::icon, sizes::icon));
  button->setCursor(Qt::PointingHandCursor);
  button->setProperty("highlighted", highlighted);
  if (groupOpen) button->setProperty("expanded", *groupOpen);
  // A value in groupOpen marks a group header and decides the look before highlighted is asked:
  // true gives OpenGroup, false gives Group. Only without a value does highlighted choose between
  // Lit and Item.
  const style::MenuEntry kind = groupOpen     ? (*groupOpen ? style::MenuEntry::OpenGroup : style::MenuEntry::Group)
                                : highlighted ? style::MenuEntry::Lit
                                              : style::MenuEntry::Item;
  style::setMenuEntry(button, kind, indent);
  connect(button, &QPushButton::clicked, this, std::move(onTap));
  list->addWidget(button);
}

void SideMenu::rebuildEntries() {
  // Read before the swap, because replacing the list widget can move the scroll bar. It is put
  // back last, and the bar clamps it to its range if the new list is shorter.
  const int scrolled = scroll_->verticalScrollBar()->value();
  // Must be set before the first addEntry call, which uses it as the parent of the buttons.
  entries_ = new QWidget;
  entries_->setObjectName(QStringLiteral("sideMenuList"));
  entries_->setAutoFillBackground(false);
  auto* list = new QVBoxLayout(entries_);
  list->setContentsMargins(8, 0, 8, 0);
  list->setSpacing(2);
  const QString location =
      highlightedLocation(route_label_, scope_.router ? scope_.router->currentLocation() : QString());
  QPointer<SideMenu> self(this);
  for (const auto& item : buildMenuItems(scope_.account.profile())) {
    const QString name = entryName(item.route, *item.title);
    if (!item.isGroup()) {
      addEntry(list, name, item.title->text(), item.icon, isItemHighlighted(item.route, location), std::nullopt, 0,
               [this, route = item.route] {
                 emit entryTapped();
                 if (scope_.router) scope_.router->open(route);
               });
      continue;
    }
    const bool open = expanded_.contains(name);
    addEntry(list, name, item.title->text(), item.icon, false, open, 0, [self, name] {
      if (!self) return;
      // remove() tells whether the name was in the set, so this line toggles: an open group is
      // taken out, a closed one is put in.
      if (!self->expanded_.remove(name)) self->expanded_.insert(name);
      // Rebuilt after the click has finished with the button.
      QMetaObject::invokeMethod(self, &SideMenu::rebuildEntries, Qt::QueuedConnection);
    });
    // The sub-entries of a closed group are not created at all, so opening a group needs a
    // rebuild, not just a show.
    if (!open) continue;
    for (const auto& sub : item.subItems) {
      addEntry(list, entryName(sub.route, *sub.title), sub.title->text(), sub.icon,
               isItemHighlighted(sub.route, location), std::nullopt, 24, [this, sub] {
                 // An action, when set, takes the place of opening the route.
                 if (sub.action) return sub.action(scope_, this);
                 emit entryTapped();
                 if (scope_.router) scope_.router->open(sub.route);
               });
    }
  }
  list->addStretch();
  // setWidget would delete the old list at once. Taking it out first and using deleteLater keeps
  // its buttons alive until control is back in the event loop, which matters when a click handler
  // changes the account and so triggers this rebuild while its button is still on the call stack.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(entries_);
  scroll_->verticalScrollBar()->setValue(scrolled);
}

}  // namespace kelvra::ui
