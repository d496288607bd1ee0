/*
 * Builds the desktop landing page around a lines list and three title-bar buttons, all placed in
 * the app shell, and registers the page under its route. The constructor creates and connects the
 * widgets first and only then releases the host events and offers the guide. Refreshing runs
 * through the shared overlay: notices go up before the fetch and come down in its callback. The
 * page holds AppScope by reference, so the scope has to outlive it.
 */
#include "ui/connection/home/desktop_home.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/connection/home/quick_connect.hpp"
#include "ui/connection/lines/lines_page.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace ct = connection_texts;

namespace {

// The visible label goes through buttonText, while the accessible name keeps the text as it was
// passed in.
QPushButton* titleAction(const QString& objectName, const QString& text, const QString& icon, QWidget* parent) {
  auto* button = new QPushButton(buttonText(text), parent);
  button->setObjectName(objectName);
  button->setAccessibleName(text);
  style::setButton(button, {style::ButtonKind::Secondary, style::ButtonShape::Pill, sizes::iconButton});
  button->setIcon(assetIcon(icon));
  button->setIconSize(QSize(sizes::icon - 2, sizes::icon - 2));
  return button;
}

}  // namespace

DesktopHomePage::DesktopHomePage(AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("desktopHome"));
  lines_ = new LinesPage(scope_);
  auto* settings = titleAction(QStringLiteral("settingAction"), ct::setting.text(),
                               QStringLiteral("assets/images/ui/settings.svg"), this);
  auto* refresh = titleAction(QStringLiteral("refreshAction"), ct::refresh.text(), QString(), this);
  style::setRefreshButton(refresh);
  quick_ = titleAction(QStringLiteral("quickConnectAction"), ct::quicklyConnect.text(),
                       QStringLiteral("assets/images/ui/quick.svg"), this);

  connect(settings, &QPushButton::clicked, this, &DesktopHomePage::openSettings);
  connect(refresh, &QPushButton::clicked, this, &DesktopHomePage::refreshNodeList);
  connect(quick_, &QPushButton::clicked, this, [this] { quickConnect(scope_, this); });
  // Quick node ids count from 1, so 0 or less hides the button. It runs once by hand for the state
  // already loaded and then on each change; with quick_ as context the connection ends together
  // with the button.
  auto showQuick = [this] { quick_->setVisible(scope_.lines.quickNodeId() >= 1); };
  showQuick();
  connect(&scope_.lines, &LinesState::changed, quick_, showQuick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new AppShell(scope_, lines_, TitleBarSpec{nullptr, {settings, refresh, quick_}},
                                 QStringLiteral("/desktop_home"), this));

  // Runs last, so that events released here find the widgets and the LinesState connection in
  // place.
  resumeHostEvents(scope_);
  showUserGuideIfDue(scope_, true);
}

void DesktopHomePage::openSettings() {
  // The router is optional; without one the click does nothing.
  if (scope_.router) scope_.router->push(QStringLiteral("/settings"));
}

void DesktopHomePage::refreshNodeList() {
  LoadingOverlay* overlay = scope_.overlay;
  if (overlay) {
    overlay->showNotice(NoticeKind::Progress, QStringLiteral("loading"));
    overlay->showNotice(NoticeKind::Info, ct::loading.text(), {.tapCloses = true});
  }
  const auto& profile = scope_.account.profile();
  // The answer may come after the page is destroyed; the pointer is then null and the callback
  // returns at once.
  const QPointer<DesktopHomePage> self(this);
  // Without a loaded profile the request carries user id 0.
  scope_.lines.fetchNodeList(profile ? profile->uid : 0, [self, overlay](bool ok) {
    if (!self || !overlay) return;
    // Dismissing has to come before the error notice, or it would take that notice down too.
    overlay->dismiss();
    if (!ok)
      overlay->showNotice(NoticeKind::Error, ct::networkError.text(),
                          {.durationMs = LoadingOverlay::kShortNoticeMs, .tapCloses = true, .mask = true});
  });
}

namespace {
// Constructing this static object at program start is what registers the route; the route
// arguments are ignored.
const PageRegistration kDesktopHomeRoute(QStringLiteral("/desktop_home"),
                                         [](AppScope& scope, const RouteArgs&) -> QWidget* {
                                           return new DesktopHomePage(scope);
                                         });
}  // namespace

}  // namespace kelvra::ui
