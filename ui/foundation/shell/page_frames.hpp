// The shells that some pages stand in, by the page's kind.
#pragma once

class QWidget;

namespace kelvra::ui {

struct AppScope;

// "/about_us_page" lit, no title bar.
QWidget* aboutPageFrame(AppScope& scope, QWidget* body);
// "/common_issue_page" lit, a title bar without leading view or actions.
QWidget* commonIssueFrame(AppScope& scope, QWidget* body);
// "/invite_friend_page" lit, a plain title bar.
QWidget* inviteFrame(AppScope& scope, QWidget* body);
// The router's location lit, a plain title bar (the agreement and privacy documents).
QWidget* docPageFrame(AppScope& scope, QWidget* body);
// "/404" lit, no title bar.
QWidget* errorPageFrame(AppScope& scope, QWidget* body);

}  // namespace kelvra::ui
