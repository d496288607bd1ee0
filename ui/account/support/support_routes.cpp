// The routes of the support pages. Each stands in the shell; the ticket pages and the
// help and document pages with the title bar, the about page without it.
#include "ui/account/support/help_pages.hpp"
#include "ui/account/support/invite_pages.hpp"
#include "ui/account/support/support_texts.hpp"
#include "ui/account/support/ticket_pages.hpp"
#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/state/account_state.hpp"

#include <QJsonDocument>
#include <QPointer>
#include <QPushButton>

namespace kelvra::ui {

namespace {

// Gives 0 when there is no profile. The pages below receive the number once, when they are built,
// and do not follow a later change of account.
qint64 userId(const AppScope& scope) { return scope.account.profile() ? scope.account.profile()->uid : 0; }

// Packs the router's open, push and pop into callbacks, so the ticket pages need not know the
// router. The three are matched by position, so their order has to follow the fields of
// TicketNavigation.
TicketNavigation navigationOf(AppScope& scope) {
  // Each callback keeps its own copy of this guarded pointer and does nothing when the router is
  // null or already destroyed.
  QPointer<Router> router(scope.router);
  return {[router](const QString& location) {
            if (router) router->open(location);
          },
          [router](const QString& location) {
            if (router) router->push(location);
          },
          [router] {
            if (router) router->pop();
          }};
}

// The button has no parent yet; the caller hands it to the shell in a TitleBarSpec. The connection
// uses the button as its context and so ends with it.
QPushButton* backArrow(AppScope& scope) {
  auto* back = new QPushButton(QStringLiteral("←"));
  back->setObjectName(QStringLiteral("pageBack"));
  back->setAccessibleName(support_texts::back.text());
  back->setFlat(true);
  back->setFixedSize(36, 36);
  QPointer<Router> router(scope.router);
  QObject::connect(back, &QPushButton::clicked, back, [router] {
    if (router) router->pop();
  });
  return back;
}

// Defining the constant is what registers the route; nothing else in this file refers to it.
const PageRegistration kHelp("/common_issue_page", [](AppScope& scope, const RouteArgs& args) -> QWidget* {
  auto* body =
      new CommonIssuePage(args.location.value(QStringLiteral("topic")), args.location.value(QStringLiteral("tag")));
  return new AppShell(scope, body, TitleBarSpec{}, QStringLiteral("/common_issue_page"));
});

QWidget* documentRoute(AppScope& scope, const RouteArgs& args) {
  // Without an asset path there is nothing to load, so no page is built.
  if (args.documentAsset.isEmpty()) return nullptr;
  return new AppShell(scope, new DocumentPage(args.documentAsset), TitleBarSpec{}, QString());
}
// Both document routes share one function: the asset in the route arguments decides which text is
// shown, not the path.
const PageRegistration kAgreement("/agreement", documentRoute);
const PageRegistration kPrivacy("/privacy", documentRoute);

const PageRegistration kAbout("/about_us_page", [](AppScope& scope, const RouteArgs&) -> QWidget* {
  // Without proxy settings the contact data is empty, so the page shows its email and web rows
  // without values and leaves out the telegram row.
  const ContactInfo contact = scope.proxySettings ? scope.proxySettings->siteSettings().sys : ContactInfo{};
  const QString version = scope.api ? scope.api->appVersion() : QString();
  // The nullopt in place of a TitleBarSpec is what leaves out the title bar.
  return new AppShell(scope, new AboutUsPage(contact, version), std::nullopt, QStringLiteral("/about_us_page"));
});

const PageRegistration kInvite("/invite_friend_page", [](AppScope& scope, const RouteArgs&) -> QWidget* {
  AccountState* account = &scope.account;
  ProxySettingsState* settings = scope.proxySettings;
  // Captures pointers to the state objects and not their values, so each redraw reads the current
  // code and site address. Both objects have to outlive the page. A missing profile or missing
  // settings gives an empty string.
  auto* body = new InviteFriendPage([account, settings] {
    return InviteFriendPage::Inputs{account->profile() ? account->profile()->inviter : QString(),
                                    settings ? settings->siteSettings().sys.webSide : QString()};
  });
  // Only account changes redraw the page at once. A change of the site address is picked up when
  // the page is next shown or its text is copied.
  QObject::connect(account, &AccountState::changed, body, &InviteFriendPage::redraw);
  return new AppShell(scope, body, TitleBarSpec{}, QStringLiteral("/invite_friend_page"));
});

const PageRegistration kAgent("/agent", [](AppScope& scope, const RouteArgs&) -> QWidget* {
  // AgentPage takes the client by reference, so the pointer has to be checked before it is
  // dereferenced.
  if (!scope.api) return nullptr;
  return new AppShell(scope, new AgentPage(*scope.api, userId(scope)), TitleBarSpec{});
});

const PageRegistration kTicketCreate("/work_order_create", [](AppScope& scope, const RouteArgs&) -> QWidget* {
  if (!scope.api) return nullptr;
  auto* body = new TicketCreatePage(*scope.api, userId(scope), navigationOf(scope));
  return new AppShell(scope, body, TitleBarSpec{backArrow(scope), {}}, QStringLiteral("/work_order_create"));
});

const PageRegistration kTicketList("/work_order_list", [](AppScope& scope, const RouteArgs&) -> QWidget* {
  if (!scope.api) return nullptr;
  auto* body = new TicketListPage(*scope.api, userId(scope), navigationOf(scope));
  // The page makes its own title bar actions, so it has to exist before the TitleBarSpec can be
  // filled.
  auto actions = body->titleActions();
  for (QWidget* action : actions) action->show();
  return new AppShell(scope, body, TitleBarSpec{nullptr, actions}, QStringLiteral("/work_order_list"));
});

const PageRegistration kTicketDetail("/work_order_desc", [](AppScope& scope, const RouteArgs& args) -> QWidget* {
  // The ticket itself travels in the route arguments, so this page cannot be opened by its path
  // alone.
  if (!scope.api || !args.ticket) return nullptr;
  // Turns the Qt JSON object into text and parses it again, because Ticket::read works on the
  // other JSON library's type. The last argument turns exceptions off: a failed parse gives a
  // discarded value instead of a throw.
  const auto json =
      nlohmann::json::parse(QJsonDocument(*args.ticket).toJson(QJsonDocument::Compact).toStdString(), nullptr, false);
  const auto ticket = Ticket::read(json);
  // A ticket that cannot be read gives no page, so TicketDetailPage is only built with a complete
  // Ticket.
  if (!ticket) return nullptr;
  auto* body = new TicketDetailPage(*scope.api, userId(scope), *ticket, navigationOf(scope));
  auto actions = body->titleActions();
  for (QWidget* action : actions) action->show();
  // The shell is given the path of the ticket list here, not this route's own path.
  return new AppShell(scope, body, TitleBarSpec{backArrow(scope), actions}, QStringLiteral("/work_order_list"));
});

}  // namespace

}  // namespace kelvra::ui
