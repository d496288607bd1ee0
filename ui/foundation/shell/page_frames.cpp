#include "ui/foundation/shell/page_frames.hpp"

#include "ui/foundation/shell/app_shell.hpp"

namespace kelvra::ui {

QWidget* aboutPageFrame(AppScope& scope, QWidget* body) {
  return new AppShell(scope, body, std::nullopt, QStringLiteral("/about_us_page"));
}

QWidget* commonIssueFrame(AppScope& scope, QWidget* body) {
  return new AppShell(scope, body, TitleBarSpec{}, QStringLiteral("/common_issue_page"));
}

QWidget* inviteFrame(AppScope& scope, QWidget* body) {
  return new AppShell(scope, body, TitleBarSpec{}, QStringLiteral("/invite_friend_page"));
}

QWidget* docPageFrame(AppScope& scope, QWidget* body) { return new AppShell(scope, body, TitleBarSpec{}); }

QWidget* errorPageFrame(AppScope& scope, QWidget* body) {
  return new AppShell(scope, body, std::nullopt, QStringLiteral("/404"));
}

}  // namespace kelvra::ui
