// Account cancellation from the side menu (the Me page offers the same flow): a notice
// dialog whose "I Know" button cancels the account through the account service.
#pragma once

class QWidget;

namespace kelvra::ui {

struct AppScope;

// Opens the notice dialog over the window of `context`.
void confirmCancelAccount(AppScope& scope, QWidget* context);

}  // namespace kelvra::ui
