// The routes of the help and document pages: each stands in the shell with the title bar.
#include "ui/account/support/help_pages.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/shell/app_shell.hpp"

namespace kelvra::ui {

namespace {

const PageRegistration kHelp("/common_issue_page", [](AppScope& scope, const RouteArgs& args) -> QWidget* {
  auto* body = new CommonIssuePage(args.location.value(QStringLiteral("topic")), args.location.value(QStringLiteral("tag")));
  return new AppShell(scope, body, TitleBarSpec{}, QStringLiteral("/common_issue_page"));
});

QWidget* documentRoute(AppScope& scope, const RouteArgs& args) {
  if (args.documentAsset.isEmpty()) return nullptr;
  return new AppShell(scope, new DocumentPage(args.documentAsset), TitleBarSpec{}, QString());
}

const PageRegistration kAgreement("/agreement", documentRoute);
const PageRegistration kPrivacy("/privacy", documentRoute);

}  // namespace

}  // namespace kelvra::ui
