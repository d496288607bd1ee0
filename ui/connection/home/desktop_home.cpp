#include "ui/connection/home/desktop_home.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/connection/home/quick_connect.hpp"
#include "ui/connection/lines/lines_page.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/common/loading_overlay.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/state/lines_state.hpp"

#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace ct = connection_texts;

namespace {

QPushButton* titleAction(const QString& objectName, const QString& text, QStyle::StandardPixmap icon, QWidget* parent) {
  auto* button = new QPushButton(parent->style()->standardIcon(icon), buttonText(text), parent);
  button->setObjectName(objectName);
  button->setAccessibleName(text);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral(
      "QPushButton{background:transparent;color:#2f6fed;border:1px solid #c8d3ea;border-radius:6px;padding:6px 12px;}"
      "QPushButton:hover{background:#eef2fa;}"));
  return button;
}

}  // namespace

DesktopHomePage::DesktopHomePage(AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("desktopHome"));
  lines_ = new LinesPage(scope_);
  auto* settings =
      titleAction(QStringLiteral("settingAction"), ct::setting.text(), QStyle::SP_FileDialogDetailedView, this);
  auto* refresh = titleAction(QStringLiteral("refreshAction"), ct::refresh.text(), QStyle::SP_BrowserReload, this);
  quick_ = titleAction(QStringLiteral("quickConnectAction"), ct::quicklyConnect.text(), QStyle::SP_MediaPlay, this);
  connect(settings, &QPushButton::clicked, this, &DesktopHomePage::openSettings);
  connect(refresh, &QPushButton::clicked, this, &DesktopHomePage::refreshNodeList);
  connect(quick_, &QPushButton::clicked, this, [this] { quickConnect(scope_, this); });
  auto showQuick = [this] { quick_->setVisible(scope_.lines.quickNodeId() >= 1); };
  showQuick();
  connect(&scope_.lines, &LinesState::changed, quick_, showQuick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new AppShell(scope_, lines_, TitleBarSpec{nullptr, {settings, refresh, quick_}},
                                 QStringLiteral("/desktop_home"), this));

  resumeHostEvents(scope_);
  showUserGuideIfDue(scope_, true);
}

void DesktopHomePage::openSettings() {
  if (scope_.router) scope_.router->push(QStringLiteral("/settings"));
}

void DesktopHomePage::refreshNodeList() {
  LoadingOverlay* overlay = scope_.overlay;
  if (overlay) {
    overlay->showNotice(NoticeKind::Progress, QStringLiteral("loading"));
    overlay->showNotice(NoticeKind::Info, ct::loading.text(), {.tapCloses = true});
  }
  const auto& profile = scope_.account.profile();
  const QPointer<DesktopHomePage> self(this);
  scope_.lines.fetchNodeList(profile ? profile->uid : 0, [self, overlay](bool ok) {
    if (!self || !overlay) return;
    overlay->dismiss();
    if (!ok)
      overlay->showNotice(NoticeKind::Error, ct::networkError.text(),
                          {.durationMs = LoadingOverlay::kShortNoticeMs, .tapCloses = true, .mask = true});
  });
}

namespace {
const PageRegistration kDesktopHomeRoute(QStringLiteral("/desktop_home"),
                                         [](AppScope& scope, const RouteArgs&) -> QWidget* {
                                           return new DesktopHomePage(scope);
                                         });
}  // namespace

}  // namespace kelvra::ui
