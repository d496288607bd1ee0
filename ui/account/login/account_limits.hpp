// The dialogs that tell the user why the account service refused a login or a
// registration: the region (use limited), the account, the device count, the app's
// version, or an account that the device registered before. Each opens over the window
// of `context`; each has exactly one button.
//
//   dialog          tap outside closes   button
//   use limited     yes                  "I Know": the quit request
//   account limited no                   "I Know": closes it
//   device limited  yes                  "I Know": the quit request
//   version too old yes                  "Go official website": opens the site, stays open
//   old account     no                   "I Know": completes the login with the held result
#pragma once

#include "ui/foundation/api/account_records.hpp"

class QWidget;

namespace kelvra::ui {

struct AppScope;

void showUseLimited(AppScope& scope, QWidget* context);
// Reads the site settings' contacts as they are when it opens.
void showAccountLimited(AppScope& scope, QWidget* context);
void showDeviceLimited(AppScope& scope, QWidget* context);
void showVersionTooOld(AppScope& scope, QWidget* context);
void showOldAccount(AppScope& scope, QWidget* context, const LoginResult& result);

// The refusals any login or registration answer may carry: a use limit or a version too
// old opens its dialog and answers true; any other code answers false.
bool showAnyAnswerRefusal(AppScope& scope, QWidget* context, qint64 code);

}  // namespace kelvra::ui
