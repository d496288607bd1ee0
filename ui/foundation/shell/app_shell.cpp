/*
 * Lays out a page's frame and switches it between a fixed side menu and a drawer according to its
 * width. applyWidth makes the switch and records the mode in narrow_, on which the drawer methods
 * depend: they do nothing in the wide mode. In the narrow mode the menu holder and the mask lie
 * outside the layout, so openDrawer and resizeEvent place them by hand. Mask presses, Esc and
 * tapped menu entries all lead to closeDrawer.
 */
#include "ui/foundation/shell/app_shell.hpp"

#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/common/enter_keys.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/shell/side_menu.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace kelvra::ui {

AppShell::AppShell(AppScope& scope, QWidget* body, std::optional<TitleBarSpec> titleBar,
                   std::optional<QString> routeLabel, QWidget* parent)
    : QWidget(parent),
      menu_holder_(new QWidget(this)),
      menu_(new SideMenu(scope, std::move(routeLabel), menu_holder_)),
      drawer_mask_(new QWidget(this)),
      drawer_toggle_(new QPushButton(this)) {
  setObjectName(QStringLiteral("appShell"));
  QPalette background = palette();
  background.setColor(QPalette::Window, colors::surface);
  setPalette(background);
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  menu_holder_->setObjectName(QStringLiteral("sideMenuHolder"));
  menu_holder_->setFixedWidth(SideMenu::kWidth);
  auto* holderLayout = new QVBoxLayout(menu_holder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  holderLayout->addWidget(menu_);
  row->addWidget(menu_holder_);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (titleBar) {
    title_ = new TitleBar(*titleBar, this);
  } else {
    // Unlike a title bar with a layout, this plain box has none; applyWidth tests for that before
    // it touches margins.
    title_ = new QWidget(this);
    title_->setObjectName(QStringLiteral("titleBarPlaceholder"));
  }
  column->addWidget(title_);
  // The shell becomes the body's parent and so deletes it along with itself.
  body->setParent(this);
  column->addWidget(body, 1);
  row->addLayout(column, 1);

  drawer_mask_->setObjectName(QStringLiteral("drawerMask"));
  drawer_mask_->setAccessibleName(foundation_texts::dialogMask.text());
  style::setScrim(drawer_mask_);
  // The mask is a plain widget without a click signal, so its presses are caught in eventFilter.
  drawer_mask_->installEventFilter(this);
  drawer_mask_->hide();

  drawer_toggle_->setObjectName(QStringLiteral("drawerToggle"));
  drawer_toggle_->setAccessibleName(foundation_texts::openMenu.text());
  drawer_toggle_->setToolTip(foundation_texts::openMenu.text());
  drawer_toggle_->setText(QStringLiteral("\u2630"));
  drawer_toggle_->setFixedSize(sizes::iconButton, sizes::iconButton);
  style::setButton(drawer_toggle_,
                   {style::ButtonKind::Ghost, style::ButtonShape::Pill, sizes::iconButton, style::TextRole::Title});

  drawer_toggle_->hide();
  connect(drawer_toggle_, &QPushButton::clicked, this, &AppShell::openDrawer);
  // Also fires in the wide mode, where closeDrawer returns at once and the menu stays.
  connect(menu_, &SideMenu::entryTapped, this, &AppShell::closeDrawer);
  pressOnEnter(this);
  // Gives a first arrangement before any resize event arrives. Without a parent, 960 is above the
  // limit of 640 and selects the wide mode.
  applyWidth(parent ? parent->width() : 960);
}

// The limit itself is narrow: 640 gives the drawer, 641 the fixed menu.
void AppShell::applyWidth(int width) {
  const bool narrow = width <= kNarrowWidth;
  // Work is done only when the mode changes. laid_out_ lets the first call through, since narrow_
  // starts as false and a wide first call would otherwise look like no change.
  if (laid_out_ && narrow == narrow_) return;
  laid_out_ = true;
  narrow_ = narrow;
  auto* row = static_cast<QHBoxLayout*>(layout());
  if (narrow) {
    // Out of the layout, the holder keeps the geometry that openDrawer gives it. It remains a
    // child of the shell.
    row->removeWidget(menu_holder_);
    menu_holder_->hide();
    drawer_toggle_->show();
    drawer_toggle_->move(10, title_->layout() ? (TitleBar::kHeight - 36) / 2 : 8);
    drawer_toggle_->raise();
    if (title_->layout()) title_->layout()->setContentsMargins(56, 0, 0, 0);
  } else {
    if (title_->layout()) title_->layout()->setContentsMargins(16, 0, 0, 0);
    drawer_mask_->hide();
    drawer_toggle_->hide();
    // On the first wide call the constructor has already added the holder, so it is inserted only
    // on the way back from narrow, at index 0 to stand left of the page.
    if (row->indexOf(menu_holder_) < 0) row->insertWidget(0, menu_holder_);
    menu_holder_->show();
  }
}

// Visibility alone is not enough, as the fixed menu is visible too in the wide mode.
bool AppShell::isDrawerOpen() const { return narrow_ && menu_holder_->isVisible(); }

void AppShell::openDrawer() {
  if (!narrow_) return;
  drawer_mask_->setGeometry(rect());
  drawer_mask_->show();
  // Order matters: the mask rises above the page first, then the menu above the mask, or the mask
  // would cover the entries and take their clicks.
  drawer_mask_->raise();
  menu_holder_->setGeometry(0, 0, SideMenu::kWidth, height());
  menu_holder_->show();
  menu_holder_->raise();
  // The keyboard goes into the drawer, so Tab walks its entries and Esc closes it.
  menu_->setFocus(Qt::OtherFocusReason);
  // The next widget in the focus chain may lie outside the menu; then the focus stays where the
  // line above put it.
  if (QWidget* first = menu_->nextInFocusChain(); first && menu_->isAncestorOf(first))
    first->setFocus(Qt::TabFocusReason);
}

void AppShell::closeDrawer() {
  if (!narrow_) return;
  // Must be read before hiding, because Qt moves the focus away from a widget that is hidden. The
  // toggle gets the focus only if the drawer had it, so a focus elsewhere is not disturbed.
  const bool hadFocus = menu_holder_->isAncestorOf(QApplication::focusWidget());
  drawer_mask_->hide();
  menu_holder_->hide();
  if (hadFocus) drawer_toggle_->setFocus(Qt::OtherFocusReason);
}

bool AppShell::event(QEvent* event) {
  // Esc with the drawer open closes the drawer; the window's back key waits for the
  // next Esc. Claiming the shortcut first keeps the window's Esc from firing.
  if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && isDrawerOpen()) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      event->accept();
      // ShortcutOverride is only claimed; Qt then delivers the key as a KeyPress, and that one
      // closes the drawer.
      if (event->type() == QEvent::KeyPress) closeDrawer();
      return true;
    }
  }
  return QWidget::event(event);
}

void AppShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Runs before the drawer check, so a resize across the limit has already changed the mode. A
  // drawer still open after it is stretched to the new height.
  applyWidth(event->size().width());
  if (isDrawerOpen()) {
    drawer_mask_->setGeometry(rect());
    menu_holder_->setGeometry(0, 0, SideMenu::kWidth, height());
  }
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == drawer_mask_ && event->type() == QEvent::MouseButtonPress) {
    closeDrawer();
    // Consumes the press, so it closes the drawer and has no other effect.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kelvra::ui
