/*
 * Builds the account forms and runs one request for each. A route registration creates a page
 * inside an AppShell; the page's constructor makes its fields and passes them to buildCard, whose
 * button leads through submit to the page's submitEdit. There the fields are checked first, then
 * hasProfile, and only then is submitting disabled and the request sent. The answer comes back in
 * a callback that guards its use of the page with a QPointer, writes successful changes to the
 * account state in the scope and reports the outcome as a notice.
 */
#include "ui/account/edit/account_edit_pages.hpp"

#include "ui/account/login/account_entry.hpp"
#include "ui/account/login/account_texts.hpp"
#include "ui/account/login/account_views.hpp"
#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/common/validators.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/shell/title_bar.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvra::ui {
namespace {

namespace t = account_texts;
namespace codes = accountcodes;

template <class Page>
PageBuilder editPage(const char* route) {
  // The lambda keeps only the pointer, so the route must outlive the builder; the string literals
  // passed below do.
  return [route](AppScope& scope, const RouteArgs&) -> QWidget* {
    return new AppShell(scope, new Page(scope), TitleBarSpec{}, QString::fromLatin1(route));
  };
}

// These objects register their routes as they are constructed at namespace scope. The path is
// given twice, once as the registered route and once for the shell, so a rename has to change
// both.
const PageRegistration kBind("/user_bind_account", editPage<BindAccountPage>("/user_bind_account"));
const PageRegistration kEmail("/user_change_email", editPage<ChangeEmailPage>("/user_change_email"));
const PageRegistration kName("/user_change_name", editPage<ChangeNamePage>("/user_change_name"));
const PageRegistration kPassword("/user_change_pw", editPage<ChangePasswordPage>("/user_change_pw"));

// An answer without a message is passed on as an empty string, so the callers need not test the
// optional.
QString errorText(qint64 code, const std::optional<QString>& msg) {
  return answerErrorText(code, msg.value_or(QString()));
}

const NoticeOptions kTapCloses{.tapCloses = true};

}  // namespace

// Sets up the scrolling column that the derived constructors fill. It runs before them, so column_
// and its layout exist by the time they call buildCard.
AccountEditPage::AccountEditPage(AppScope& scope, const QString& objectName, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(objectName);
  style::setSurface(this, style::Surface::Page);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  // Lets the column follow the width of the viewport; otherwise it would keep its own size when
  // the window is resized.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  column_ = new QWidget;
  column_->setObjectName(objectName + QStringLiteral("Column"));
  style::setSurface(column_, style::Surface::Page);

  // The layout is installed before setWidget, as QScrollArea expects, and setWidget then takes
  // ownership of the column, which is why that was created without a parent.
  auto* inner = new QVBoxLayout(column_);
  inner->setContentsMargins(16, 20, 16, 20);
  inner->setSpacing(20);
  scroll->setWidget(column_);
  outer->addWidget(scroll);
}

// Meant for one call per page, from its constructor: a second call would replace action_, and
// setCanSubmit would no longer reach the first button. The layouts reparent the fields, so the
// page need not delete them.
void AccountEditPage::buildCard(const std::vector<QWidget*>& fields, const QString& action) {
  auto* box = formCard(objectName() + QStringLiteral("Card"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 20, 0, 24);
  column->setSpacing(14);
  for (QWidget* field : fields) column->addWidget(field);
  column->addSpacing(24);
  action_ = wideActionButton(objectName() + QStringLiteral("Button"), action);
  // Connected to submit rather than to submitEdit, so a click passes the same canSubmit_ test as a
  // direct call.
  connect(action_, &QPushButton::clicked, this, &AccountEditPage::submit);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(30, 0, 30, 0);
  row->addWidget(action_);
  column->addLayout(row);
  column_->layout()->addWidget(box);
}

// The flag is tested here as well because submit is public and can be called without the button;
// disabling the button alone would not stop a second request.
void AccountEditPage::submit() {
  if (canSubmit_) submitEdit();
}

void AccountEditPage::setCanSubmit(bool value) {
  canSubmit_ = value;
  // action_ is null until buildCard has run.
  if (action_) action_->setEnabled(value);
}

// Has to be called before the request is built, because the pages dereference both the profile and
// the API client without another test. If either is missing it shows the notice itself, so the
// caller simply returns.
bool AccountEditPage::hasProfile() {
  if (scope_.account.profile() && accountApi(scope_)) return true;
  scope_.overlay->showNotice(NoticeKind::Toast, t::innerError.text());
  return false;
}

void AccountEditPage::showRequestFailed() {
  scope_.overlay->showNotice(NoticeKind::ShortError, t::networkError.text());
}

BindAccountPage::BindAccountPage(AppScope& scope, QWidget* parent)
    : AccountEditPage(scope, QStringLiteral("bindAccountPage"), parent) {
  auto* email = new FormField({QStringLiteral("bindEmail"), FieldIcon::Email, t::email.text(), {}, false});
  auto* password = new FormField(
      {QStringLiteral("bindPassword"), FieldIcon::Password, t::password.text(), t::passwordHelp.text(), true});
  auto* invite =
      new FormField({QStringLiteral("bindInvite"), FieldIcon::Invite, t::inviteCode.text(), t::optional.text()});
  // Only the line edits are kept, since submitEdit reads nothing else; the surrounding fields
  // belong to the card.
  email_ = email->edit();
  password_ = password->edit();
  invite_ = invite->edit();
  buildCard({email, password, invite}, t::bind.text());
  column_->layout()->addWidget(notesCard(QStringLiteral("bindNotes"), t::registerNotes.text()));
  // The stretch goes in last and takes up the spare height, keeping the card and the notes at the
  // top. The cast holds because the base constructor installs a QVBoxLayout; QLayout itself has no
  // addStretch.
  static_cast<QVBoxLayout*>(column_->layout())->addStretch(1);
}

// The checks stop at the first failure, so one attempt shows one message and sends nothing until
// all have passed.
void BindAccountPage::submitEdit() {
  LoadingOverlay& overlay = *scope_.overlay;
  if (!isValidEmail(email_->text())) {
    // A malformed address is cleared, whereas a rejected password or invite code stays in its
    // field to be corrected.
    email_->clear();
    overlay.showNotice(NoticeKind::Toast, t::emailFormatError.text());
    return;
  }
  if (!isValidPassword(password_->text()))
    return void(overlay.showNotice(NoticeKind::Toast, t::passwordFormatError.text()));
  // The invite code is optional: an empty field passes, and only a filled one is checked for its
  // format.
  if (!invite_->text().isEmpty() && !isValidInviteCode(invite_->text()))
    return void(overlay.showNotice(NoticeKind::Toast, t::inviteCodeError.text()));
  if (!hasProfile()) return;
  overlay.showNotice(NoticeKind::Info, t::loading.text());
  // Disabled before the call, so that even an answer delivered during it would leave the button
  // enabled at the end.
  setCanSubmit(false);
  // Becomes null when the page is destroyed, which lets the callback notice that the user has left
  // before it touches any member.
  QPointer<BindAccountPage> self(this);
  bindEmail(*accountApi(scope_), scope_.account.profile()->uid, email_->text(), password_->text(), invite_->text(),
            this, [self](ApiResult<UserProfile> answer) {
              if (!self) return;
              // Re-enabled ahead of the branches, so every outcome lets the user try again.
              self->setCanSubmit(true);
              if (!answer) return self->showRequestFailed();
              LoadingOverlay& pageOverlay = *self->scope_.overlay;
              switch (answer->code) {
                case codes::kSuccess:
                  // Success does not depend on the data: without it the stored profile and token
                  // stay as they were and the success notice still appears.
                  if (answer->data) {
                    self->scope_.account.setUserProfile(*answer->data);
                    self->scope_.preferences.saveToken(answer->data->token);
                  }
                  pageOverlay.showNotice(NoticeKind::Success, t::bindSuccessful.text());
                  return;
                case codes::kEmailInUse:
                  pageOverlay.showNotice(NoticeKind::Error, t::emailInUse.text(), kTapCloses);
                  return;
                // The code had the right format but the service refused it. The text is the same
                // as for the local check, but here the field is cleared.
                case codes::kInviterWrong:
                  pageOverlay.showNotice(NoticeKind::Error, t::inviteCodeError.text(), kTapCloses);
                  self->invite_->clear();
                  return;
                default: pageOverlay.showNotice(NoticeKind::Error, errorText(answer->code, answer->msg), kTapCloses);
              }
            });
}

ChangeEmailPage::ChangeEmailPage(AppScope& scope, QWidget* parent)
    : AccountEditPage(scope, QStringLiteral("changeEmailPage"), parent) {
  auto* email = new FormField({QStringLiteral("changeEmail"), FieldIcon::Email, t::email.text(), {}, false});
  email_ = email->edit();
  buildCard({email}, t::ok.text());
  static_cast<QVBoxLayout*>(column_->layout())->addStretch(1);
}

void ChangeEmailPage::submitEdit() {
  if (!isValidEmail(email_->text())) {
    email_->clear();
    scope_.overlay->showNotice(NoticeKind::Toast, t::emailFormatError.text());
    return;
  }
  if (!hasProfile()) return;
  scope_.overlay->showNotice(NoticeKind::Info, t::loading.text());
  setCanSubmit(false);
  // The field stays editable while the request runs, so the address that was sent is copied;
  // reading the field in the callback could store a different one.
  const QString email = email_->text();
  QPointer<ChangeEmailPage> self(this);
  changeEmail(*accountApi(scope_), scope_.account.profile()->uid, email, this,
              [self, email](ApiResult<EmptyResult> answer) {
                if (!self) return;
                if (!answer) {
                  // Each failure path re-enables the button itself, because the success path has
                  // to delay that until the refresh is done.
                  self->setCanSubmit(true);
                  return self->showRequestFailed();
                }
                LoadingOverlay& overlay = *self->scope_.overlay;
                if (answer->code == codes::kSuccess) {
                  // The new address is put into the local state at once, before the refresh asks
                  // for the user again.
                  self->scope_.account.setUserEmail(email);
                  overlay.showNotice(NoticeKind::Success, t::changeSuccess.text());
                  // Submitting stays disabled until the refresh reports back, whatever its result.
                  // The page is tested again because it may have gone in the meantime.
                  self->scope_.account.refreshUser([self](bool) {
                    if (self) self->setCanSubmit(true);
                  });
                  return;
                }
                self->setCanSubmit(true);
                if (answer->code == codes::kEmailInUse)
                  overlay.showNotice(NoticeKind::Error, t::emailInUse.text(), kTapCloses);
                else overlay.showNotice(NoticeKind::Error, errorText(answer->code, answer->msg), kTapCloses);
              });
}

ChangeNamePage::ChangeNamePage(AppScope& scope, QWidget* parent)
    : AccountEditPage(scope, QStringLiteral("changeNamePage"), parent) {
  // The starting text "0/16" is written out because textChanged does not fire until the first
  // edit; it has to agree with kMaxLength.
  auto* name =
      new FormField({QStringLiteral("changeName"), FieldIcon::Name, t::nickName.text(), QStringLiteral("0/16")});
  name_ = name->edit();
  name_->setMaxLength(kMaxLength);
  counter_ = name->helpLabel();
  counter_->setObjectName(QStringLiteral("changeNameCounter"));
  counter_->setAlignment(Qt::AlignRight);
  // Counts QString units, so "Anna" shows 4/16, while an emoji outside the basic plane adds two.
  connect(name_, &QLineEdit::textChanged, this,
          [this](const QString& text) { counter_->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxLength)); });
  buildCard({name}, t::ok.text());
  static_cast<QVBoxLayout*>(column_->layout())->addStretch(1);
}

// Emptiness is the only check needed here, since the field itself caps the length at kMaxLength.
void ChangeNamePage::submitEdit() {
  if (name_->text().isEmpty()) return void(scope_.overlay->showNotice(NoticeKind::Toast, t::inputNull.text()));
  if (!hasProfile()) return;
  scope_.overlay->showNotice(NoticeKind::Info, t::loading.text());
  setCanSubmit(false);
  // Copied for the callback, as the user may go on typing before the answer arrives.
  const QString name = name_->text();
  QPointer<ChangeNamePage> self(this);
  changeNickName(
      *accountApi(scope_), scope_.account.profile()->uid, name, this, [self, name](ApiResult<EmptyResult> answer) {
        if (!self) return;
        if (!answer) {
          self->setCanSubmit(true);
          return self->showRequestFailed();
        }
        AccountState& account = self->scope_.account;
        if (answer->code == codes::kSuccess) {
          // The profile is looked up again because it may have been removed since the request was
          // sent. A copy is changed and set back, which keeps its other fields.
          if (account.profile()) {
            UserProfile profile = *account.profile();
            profile.nickName = name;
            account.setUserProfile(profile);
          }
          self->scope_.overlay->showNotice(NoticeKind::Success, t::changeSuccess.text());
          account.refreshUser([self](bool) {
            if (self) self->setCanSubmit(true);
          });
          return;
        }
        self->setCanSubmit(true);
        self->scope_.overlay->showNotice(NoticeKind::Error, errorText(answer->code, answer->msg), kTapCloses);
      });
}

ChangePasswordPage::ChangePasswordPage(AppScope& scope, QWidget* parent)
    : AccountEditPage(scope, QStringLiteral("changePasswordPage"), parent) {
  auto* password = new FormField(
      {QStringLiteral("changePassword"), FieldIcon::Password, t::password.text(), t::passwordHelp.text(), true});
  auto* repeat =
      new FormField({QStringLiteral("changePasswordAgain"), FieldIcon::Password, t::passwordAgain.text(), {}, true});
  password_ = password->edit();
  repeat_ = repeat->edit();
  buildCard({password, repeat}, t::ok.text());
  static_cast<QVBoxLayout*>(column_->layout())->addStretch(1);
}

// The format is checked on the first field only; the comparison after it extends the result to the
// second.
void ChangePasswordPage::submitEdit() {
  LoadingOverlay& overlay = *scope_.overlay;
  if (!isValidPassword(password_->text()))
    return void(overlay.showNotice(NoticeKind::Toast, t::passwordFormatError.text()));
  if (repeat_->text() != password_->text())
    return void(overlay.showNotice(NoticeKind::Toast, t::passwordMismatch.text()));
  if (!hasProfile()) return;
  overlay.showNotice(NoticeKind::Info, t::loading.text());
  setCanSubmit(false);
  QPointer<ChangePasswordPage> self(this);
  // The callback reaches the state through this pointer rather than through the page, so the scope
  // must outlive the request.
  AppScope* scope = &scope_;
  // No context: the new profile and token are kept even when the page has gone.
  changePassword(*accountApi(scope_), scope_.account.profile()->uid, password_->text(), nullptr,
                 [self, scope](ApiResult<UserProfile> answer) {
                   // Here a missing page does not end the callback; each use of the page or of a
                   // notice is guarded separately.
                   if (self) self->setCanSubmit(true);
                   if (!answer) {
                     if (self) self->showRequestFailed();
                     return;
                   }
                   if (answer->code == codes::kSuccess) {
                     // Runs with or without the page, so the stored token follows the changed
                     // password.
                     if (answer->data) {
                       scope->account.setUserProfile(*answer->data);
                       scope->preferences.saveToken(answer->data->token);
                     }
                     if (self) scope->overlay->showNotice(NoticeKind::Success, t::changeSuccess.text());
                     return;
                   }
                   // Once the page has gone, a failure is dropped silently.
                   if (self)
                     scope->overlay->showNotice(NoticeKind::Error, errorText(answer->code, answer->msg), kTapCloses);
                 });
}

}  // namespace kelvra::ui
