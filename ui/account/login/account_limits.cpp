/*
 * Turns refusals from the account service into one-button dialogs. Each show function picks its
 * texts, whether a tap outside closes the dialog, and the button's action, then leaves the
 * construction to openLimitDialog. Actions that need more than the dialog capture it when the
 * dialog opens, because they run long after the show function has returned.
 */
#include "ui/account/login/account_limits.hpp"

#include "ui/account/login/account_entry.hpp"
#include "ui/account/login/account_texts.hpp"
#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/common/host_services.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"

#include <QPointer>

#include <memory>

namespace kelvra::ui {
namespace {

namespace t = account_texts;

const DialogIcon kRedIcon{DialogIcon::Shape::Warning, colors::danger};

// Opens a one-button dialog; the action gets the host and the dialog.
void openLimitDialog(QWidget* context, const QString& name, const QString& title, const QString& text,
                     const QString& buttonLabel, bool tapOutsideCloses,
                     std::function<void(DialogHost&, QWidget* dialog)> action) {
  DialogHost* host = dialogHostOf(context);
  // Without a host for the context nothing is shown and the caller is not told.
  if (!host) return;
  // The button's action needs the dialog, which does not exist until its constructor returns. The
  // shared pointer is therefore captured empty and filled in afterwards; both sides see the same
  // QPointer, which also turns null when the dialog is destroyed.
  auto self = std::make_shared<QPointer<QWidget>>();
  auto* dialog = new MessageDialog(
      name, kRedIcon, title, text,
      {DialogButton{name + QStringLiteral("Button"), buttonLabel, DialogButtonStyle::Accent, [host, self, action] {
                      if (*self) action(*host, *self);
                    }}});
  *self = dialog;
  host->open(dialog, {DialogPlacement::Centre, tapOutsideCloses});
}

}  // namespace

void showUseLimited(AppScope&, QWidget* context) {
  openLimitDialog(context, QStringLiteral("useLimitedDialog"), t::useLimitedTitle.text(), t::useLimitedText.text(),
                  t::iKnow.text(), true, [](DialogHost&, QWidget*) { requestQuit(); });
}

void showAccountLimited(AppScope& scope, QWidget* context) {
  const ContactInfo contact = currentSiteSettings(scope).sys;
  // Built line by line under the main text: the e-mail label with its address, then the Telegram
  // contact.
  const QString text = t::accountLimitedText.text() + QStringLiteral("\n") + t::email.text() + QStringLiteral(":") +
                       contact.email + QStringLiteral("\nTelegram:") + contact.telegram;
  openLimitDialog(context, QStringLiteral("accountLimitedDialog"), t::accountLimitedTitle.text(), text, t::iKnow.text(),
                  false, [](DialogHost& host, QWidget* dialog) { host.close(dialog); });
}

void showDeviceLimited(AppScope&, QWidget* context) {
  openLimitDialog(context, QStringLiteral("deviceLimitedDialog"), t::deviceLimitedTitle.text(),
                  t::deviceLimitedText.text(), t::iKnow.text(), true, [](DialogHost&, QWidget*) { requestQuit(); });
}

void showVersionTooOld(AppScope& scope, QWidget* context) {
  const ApiClient* api = accountApi(scope);
  // Read when the dialog opens and copied into the action, so the button does not depend on the
  // client still existing.
  const QString site = api ? api->webSite() : QString();
  openLimitDialog(context, QStringLiteral("versionTooOldDialog"), t::versionTooOldTitle.text(),
                  t::versionTooOldText.text(), t::goOfficialWebsite.text(), true,
                  [site](DialogHost&, QWidget*) { hostServices().openInBrowser(QUrl(site)); });
}

void showOldAccount(AppScope& scope, QWidget* context, const LoginResult& result) {
  // The scope is held by pointer and must outlive the dialog, while the login result is copied
  // because the caller's reference may be gone by the time of the click.
  AppScope* scopePtr = &scope;
  openLimitDialog(context, QStringLiteral("oldAccountDialog"), t::notifyTitle.text(), t::oldAccountText.text(),
                  t::iKnow.text(), false, [scopePtr, result](DialogHost&, QWidget* dialog) {
                    // The dialog goes with the page under it when the login moves on.
                    runCompleteLogin(*scopePtr, dialog, result);
                  });
}

// True means that the code was one of these two and the caller should stop handling it; it does
// not confirm that a dialog could be opened. The other limits are not covered here and need their
// own handling by the caller.
bool showAnyAnswerRefusal(AppScope& scope, QWidget* context, qint64 code) {
  switch (code) {
    case accountcodes::kUseLimit: showUseLimited(scope, context); return true;
    case accountcodes::kVersionTooOld: showVersionTooOld(scope, context); return true;
    default: return false;
  }
}

}  // namespace kelvra::ui
