/*
 * Asks for confirmation in a dialog and then cancels the account at the account service. The
 * confirm button starts runCancellation but leaves the dialog open, and the answer counts only
 * while that dialog still exists. Success clears the local account data and moves to the login
 * page after a delay; other outcomes end in a notice. The callbacks hold the scope as a bare
 * pointer, so it must outlive the dialog, the request and the timer.
 */
#include "ui/foundation/shell/cancel_account.hpp"

#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/common/scheduler.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"

#include <QPointer>

#include <memory>

namespace kelvra::ui {
namespace {

namespace t = foundation_texts;

constexpr int kLeaveDelayMs = 1000;

// The cancellation itself. Each outcome's notice runs its own time (the flow does not
// close it at once); the progress notice of an unknown code stays until replaced.
void runCancellation(AppScope& scope, QPointer<QWidget> dialog) {
  LoadingOverlay* overlay = scope.overlay;
  overlay->showNotice(NoticeKind::Info, t::loading.text());
  const auto& profile = scope.account.profile();
  // The uid comes from the profile, so without one no request can be made; the user sees the same
  // notice as for a failed request.
  if (!profile) {
    overlay->showNotice(NoticeKind::ShortError, t::networkError.text());
    return;
  }
  AppScope* scopePtr = &scope;
  // The dialog travels as a QPointer, which turns null when the dialog is destroyed, so the answer
  // can tell whether it came too late.
  scope.accountService.cancelAccount(profile->uid, [scopePtr, dialog](ServiceResult<NoRecord> answer) {
    // The dialog is gone: the user left the flow; nothing more to show.
    if (!dialog) return;
    AppScope& appScope = *scopePtr;
    // No usable answer arrived at all; the codes below are from answers the service did give.
    if (!answer) {
      appScope.overlay->showNotice(NoticeKind::ShortError, t::networkError.text());
      return;
    }
    // The token and the profile go at once, while the page change waits for kLeaveDelayMs.
    if (answer->code == 0) {
      appScope.account.clearToken();
      appScope.account.clearUserProfile();
      appScope.scheduler.after(kLeaveDelayMs, [scopePtr] {
        // Checked when the timer fires, as the router may have been unset during the wait.
        if (!scopePtr->router) return;
        // Going back to the first page before replacing it leaves no page of the cancelled account
        // beneath the login page.
        scopePtr->router->popToFirst();
        scopePtr->router->replace(QStringLiteral("/login"));
      });
      return;
    }
    // This code has a fixed text of its own; codes not handled above show the number and message
    // from the service.
    if (answer->code == 1008) {
      appScope.overlay->showNotice(NoticeKind::ShortError, t::cancelAccountRefused.text());
      return;
    }
    appScope.overlay->showNotice(NoticeKind::Progress,
                                 QStringLiteral("error[%1] : %2] ").arg(answer->code).arg(answer->msg),
                                 {.durationMs = LoadingOverlay::kShortNoticeMs, .tapCloses = false});
  });
}

}  // namespace

void confirmCancelAccount(AppScope& scope, QWidget* context) {
  // The scope's own host is preferred, and the one found from the context is the fallback. With
  // neither, the call does nothing.
  DialogHost* host = scope.dialogs ? scope.dialogs : dialogHostOf(context);
  if (!host) return;
  // The buttons reach their dialog through this holder, filled once it exists.
  auto self = std::make_shared<QPointer<QWidget>>();
  AppScope* scopePtr = &scope;
  auto* dialog = new MessageDialog(
      QStringLiteral("cancelAccountDialog"), {DialogIcon::Shape::Warning, colors::danger}, t::notifyTitle.text(),
      t::cancelAccountNotice.text(),
      {DialogButton{QStringLiteral("cancelAccountDismiss"), t::cancel.text(), DialogButtonStyle::Plain,
                    [host, self] {
                      // The pointer is null once the dialog has been destroyed, and then there is
                      // nothing to close.
                      if (*self) host->close(*self);
                    }},
       DialogButton{QStringLiteral("cancelAccountConfirm"), t::iKnow.text(), DialogButtonStyle::Danger,
                    [scopePtr, self] { runCancellation(*scopePtr, *self); }}});
  *self = dialog;
  host->open(dialog, {DialogPlacement::Centre, false});
}

}  // namespace kelvra::ui
