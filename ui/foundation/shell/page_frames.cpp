/*
 * Wraps a page body in an AppShell whose title bar and route label are fixed by the kind of page,
 * and builds the error page from one of these frames. std::nullopt in place of the title bar spec
 * means no bar, while a default TitleBarSpec{} gives a bar with no leading view or actions.
 * docPageFrame passes no label and leaves that argument to the shell's default.
 */
#include "ui/foundation/shell/page_frames.hpp"
#include "ui/foundation/style/colors.hpp"
#include "ui/foundation/style/theme.hpp"

#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/shell/app_shell.hpp"

#include <QLabel>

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
  return new AppShell(scope, body, std::nullopt, QString::fromLatin1(kErrorPagePath));
}

namespace {

// The error page: the shell with route label "/404", no title bar, "Inner Error".
QWidget* errorPage(AppScope& scope, const RouteArgs&) {
  auto* body = new QLabel(foundation_texts::innerError.text());
  body->setObjectName(QStringLiteral("errorPageText"));
  body->setAccessibleName(foundation_texts::innerError.text());
  body->setAlignment(Qt::AlignCenter);
  style::setText(body, {style::TextRole::Title, colors::secondaryText});
  QWidget* page = errorPageFrame(scope, body);
  page->setObjectName(QStringLiteral("errorPage"));
  return page;
}

// The registration and the frame's label use the same path constant, so the two cannot drift
// apart.
const PageRegistration kErrorPage(QString::fromLatin1(kErrorPagePath), errorPage);

}  // namespace

}  // namespace kelvra::ui
