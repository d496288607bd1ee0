/*
 * Builds the phone landing page: a stack of two pages, a bottom bar whose buttons switch between
 * them, and a quick-connect button floating above both. The floating button belongs to no layout,
 * so one stored function sets its place and visibility, and it runs at construction, on each
 * resize and whenever the lines state changes. Two timers start once the widgets exist; the later
 * one may move on to the connect page. AppScope is held by reference and has to outlive the page.
 */
#include "ui/connection/home/phone_home.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/connection/home/quick_connect.hpp"
#include "ui/connection/lines/lines_page.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/location.hpp"
#include "ui/foundation/app/phone_account_tab.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/scheduler.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace ct = connection_texts;

namespace {

// The platform keep-alive hook: this platform has none, so it fails at once.
struct AliveCheckFailure {
  QString code = QStringLiteral("not support");
  QString message = QStringLiteral("aliveCheck not support platform");
};
AliveCheckFailure aliveCheck() { return {}; }

}  // namespace

PhoneHomePage::PhoneHomePage(AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("phoneHome"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  tabs_ = new QStackedWidget(this);
  tabs_->setObjectName(QStringLiteral("phoneTabs"));
  tabs_->addWidget(new LinesPage(scope_));
  QWidget* account = buildPhoneAccountTab(scope_);
  // The builder may return null; an empty widget then fills index 1, so the second tab still has a
  // page to switch to.
  tabs_->addWidget(account ? account : new QWidget);
  column->addWidget(tabs_, 1);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("phoneTabBar"));
  style::setSurface(bar, style::Surface::TopBar);
  auto* row = new QHBoxLayout(bar);
  auto* group = new QButtonGroup(this);
  const std::pair<const LocalText*, QString> items[] = {{&ct::tabHome, QStringLiteral("assets/images/ui/home.svg")},
                                                        {&ct::tabMe, QStringLiteral("assets/images/ui/me.svg")}};
  // The index is both the button's id in the group and the page's place in the stack, so the order
  // of items must match the addWidget calls above.
  int index = 0;
  for (const auto& [text, icon] : items) {
    auto* tab = new QToolButton(bar);
    tab->setObjectName(index == 0 ? QStringLiteral("homeTab") : QStringLiteral("meTab"));
    tab->setAccessibleName(text->text());
    tab->setText(text->text());
    tab->setIcon(assetIcon(icon));
    tab->setIconSize(QSize(sizes::icon + 4, sizes::icon + 4));
    tab->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tab->setCheckable(true);
    tab->setChecked(index == 0);
    tab->setAutoRaise(true);
    style::setRow(tab, true);
    group->addButton(tab, index);
    row->addWidget(tab, 1);
    ++index;
  }
  // The group is exclusive by default, so clicking a tab unchecks the other, and the clicked id
  // goes straight in as the stack index.
  connect(group, &QButtonGroup::idClicked, tabs_, &QStackedWidget::setCurrentIndex);
  column->addWidget(bar);

  auto* quick = new QPushButton(this);
  quick->setObjectName(QStringLiteral("quickConnectButton"));
  quick->setAccessibleName(ct::quicklyConnect.text());
  quick->setIcon(assetIcon(QStringLiteral("assets/images/kelvra_s.svg")));
  quick->setIconSize({72, 72});
  quick->setFixedSize(72, 72);
  style::setButton(quick, {style::ButtonKind::Ghost, style::ButtonShape::Pill, 72});

  connect(quick, &QPushButton::clicked, this, [this] { quickConnect(scope_, this); });
  // Measures from the bottom right corner, 20 pixels in and 16 above the bar. On a 400 by 800 page
  // with a bar hint of 60, x is 400 - 72 - 20 = 308 and y is 800 - 60 - 72 - 16 = 652. The bar's
  // size hint is used because its real height is not set before the first layout pass.
  place_quick_ = [this, quick, bar] {
    quick->setVisible(scope_.lines.quickNodeId() >= 1);
    quick->move(width() - quick->width() - 20, height() - bar->sizeHint().height() - quick->height() - 16);
    // Keeps the button above the tab pages, which are its siblings and cover the same area.
    quick->raise();
  };
  place_quick_();
  connect(&scope_.lines, &LinesState::changed, quick, [this] { place_quick_(); });

  resumeHostEvents(scope_);
  const QPointer<PhoneHomePage> self(this);
  scope_.scheduler.after(kAliveCheckMs, [] { (void)aliveCheck(); });
  // The page can be gone when the timer fires, hence the guarded pointer. Connection state and
  // router are optional, and a status other than Connected leaves the user here.
  scope_.scheduler.after(kReopenConnectMs, [self] {
    if (!self || !self->scope_.connectionState || !self->scope_.router) return;
    if (self->scope_.connectionState->status() != KelvraStatus::Connected) return;
    self->scope_.router->open(
        Location::build(QStringLiteral("/kelvra"), {{QStringLiteral("type"), QStringLiteral("empty")}}));
  });
  showUserGuideIfDue(scope_, false);
}

void PhoneHomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The function is empty until the constructor assigns it, and calling an empty std::function
  // throws.
  if (place_quick_) place_quick_();
}

namespace {
// Registers the route when this static object is constructed at program start.
const PageRegistration kPhoneHomeRoute(QStringLiteral("/phone_home"),
                                       [](AppScope& scope, const RouteArgs&) -> QWidget* {
                                         return new PhoneHomePage(scope);
                                       });
}  // namespace

}  // namespace kelvra::ui
