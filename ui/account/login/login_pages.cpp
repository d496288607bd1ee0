/*
 * Runs the login and register forms from input check to answer. Both pages build their fields into
 * the shared frame of AccountFormPage and set its action button. A submit first tests the
 * running-request flag and the fields, then goes through sendRequest, which disables the button,
 * starts the call and passes the one answer back to the page. The page then chooses by answer code
 * between finishing the login, a notice and a limit dialog. The scope is kept by reference and its
 * overlay is used without a null check, so both must exist for as long as a page can submit.
 */
#include "ui/account/login/login_pages.hpp"

#include "ui/account/login/account_entry.hpp"
#include "ui/account/login/account_limits.hpp"
#include "ui/account/login/account_texts.hpp"
#include "ui/account/login/account_views.hpp"
#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/common/enter_keys.hpp"
#include "ui/foundation/common/validators.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kelvra::ui {
namespace {

namespace t = account_texts;
namespace codes = accountcodes;

// These file-level constants are constructed during static initialisation, which ties the routes
// to their pages without a call from elsewhere. The factory returns a page without a parent, so
// whoever opens the route takes charge of it.
const PageRegistration kLogin("/login",
                              [](AppScope& scope, const RouteArgs&) -> QWidget* { return new LoginPage(scope); });
const PageRegistration kRegister("/regist",
                                 [](AppScope& scope, const RouteArgs&) -> QWidget* { return new RegisterPage(scope); });

constexpr int kContentWidth = 640;

}  // namespace

// Builds the frame before the derived constructor runs, so action_ is still null here and content_
// holds an empty column. The derived page must then set action_ and add its cards through
// content()->layout().
AccountFormPage::AccountFormPage(AppScope& scope, const QString& objectName, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(objectName);
  style::setSurface(this, style::Surface::Page);
  pressOnEnter(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(backTitleBar(scope, objectName + QStringLiteral("Bar"), t::loginTitle.text()));
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(objectName + QStringLiteral("Scroll"));
  // Lets the holder follow the width of the scroll area; otherwise it would stay at its own
  // preferred size.
  scroll->setWidgetResizable(true);
  style::setTransparent(scroll);
  auto* holder = new QWidget;
  holder->setObjectName(objectName + QStringLiteral("Holder"));
  style::setSurface(holder, style::Surface::Page);

  auto* centred = new QHBoxLayout(holder);
  centred->setContentsMargins(10, 20, 10, 20);
  content_ = new QWidget(holder);
  // In a holder 1000 wide the side margins of 10 leave 980; the column stops at 640 and the other
  // 340 go to the outer stretches. In a narrower holder the column shrinks with it.
  content_->setMaximumWidth(kContentWidth);
  content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* inner = new QVBoxLayout(content_);
  inner->setContentsMargins(0, 0, 0, 0);
  // This is the gap between cards, such as the register form and the notes below it.
  inner->setSpacing(30);
  auto* top = new QVBoxLayout;
  top->addWidget(content_);
  // Takes up the spare height, so that a short form stays at the top of a tall window.
  top->addStretch(1);
  centred->addStretch(0);
  centred->addLayout(top, 1);
  centred->addStretch(0);
  // The holder's layout must be in place before this call, and the scroll area owns the holder
  // from here on.
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);
}

// The flag is kept apart from the button because the submit methods are public and can be called
// without a click; they test the flag themselves.
void AccountFormPage::setCanSubmit(bool value) {
  canSubmit_ = value;
  if (action_) action_->setEnabled(value);
}

// Checks the e-mail first and stops at the first failure, so the user sees one notice at a time. A
// rejected password stays in its field, which is passed as const.
bool AccountFormPage::credentialsAccepted(QLineEdit& email, const QLineEdit& password) {
  LoadingOverlay& overlay = *scope_.overlay;
  if (!isValidEmail(email.text())) {
    email.clear();
    overlay.showNotice(NoticeKind::Toast, t::emailFormatError.text());
    return false;
  }
  if (!isValidPassword(password.text())) {
    overlay.showNotice(NoticeKind::Toast, t::passwordFormatError.text());
    return false;
  }
  return true;
}

// A missing client returns before the button is disabled, so the user can try again at once.
// Otherwise the button comes back with the answer, whether the transport failed or the server
// replied. Refusals by the server count as answers here and reach onAnswer with their code.
void AccountFormPage::sendRequest(const std::function<void(ApiClient&, ApiHandler<LoginResult>)>& send,
                                  std::function<void(const ApiResponse<LoginResult>&)> onAnswer) {
  LoadingOverlay& overlay = *scope_.overlay;
  ApiClient* api = accountApi(scope_);
  if (!api) {
    overlay.showNotice(NoticeKind::ShortError, t::networkError.text());
    return;
  }
  overlay.showNotice(NoticeKind::Info, t::loading.text());
  // Must come before the send: if the handler ran during that call, disabling afterwards would
  // leave the button off for good.
  setCanSubmit(false);
  // The client retries the transport only; the one answer is handled once.
  QPointer<AccountFormPage> self(this);
  send(*api, [self, onAnswer = std::move(onAnswer)](ApiResult<LoginResult> answer) {
    // The page may be gone when the answer arrives. This test also protects onAnswer, since the
    // pages' handlers capture a bare this.
    if (!self) return;
    // Restored before the answer is handled, so that no branch below has to remember it and
    // nothing touches the page once onAnswer has run.
    self->setCanSubmit(true);
    if (!answer) {
      self->scope_.overlay->showNotice(NoticeKind::ShortError, t::networkError.text());
      return;
    }
    onAnswer(*answer);
  });
}

// The pointer leads into the answer itself, so it is valid only while that answer lives; use it
// within the handler and do not store it.
const LoginResult* AccountFormPage::answerAccount(const ApiResponse<LoginResult>& answer) {
  if (answer.data) return &*answer.data;
  scope_.overlay->showNotice(NoticeKind::ShortError, t::innerError.text());
  return nullptr;
}

namespace {

// A card holding the fields and the action button 50 below them.
QWidget* fieldsCard(const QString& name, const std::vector<QWidget*>& fields, int gapAfterFirst, QPushButton* action,
                    int buttonInset) {
  auto* card = formCard(name);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 20, 0, 30);
  column->setSpacing(0);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The gap after the first field is the caller's choice and later ones are 10: the login card
    // has 20 between its two fields, the register card 10 and 10 between its three.
    if (i == 1) column->addSpacing(gapAfterFirst);
    if (i > 1) column->addSpacing(10);
    column->addWidget(fields[i]);
  }
  column->addSpacing(50);
  auto* row = new QHBoxLayout;
  // The inset is the total for both sides: 40 on the login page gives 20 left and right, 60 on the
  // register page gives 30.
  row->setContentsMargins(buttonInset / 2, 0, buttonInset / 2, 0);
  row->addWidget(action);
  column->addLayout(row);
  return card;
}

}  // namespace

// The button is created before the connections and the card, as both need it.
LoginPage::LoginPage(AppScope& scope, QWidget* parent) : AccountFormPage(scope, QStringLiteral("loginPage"), parent) {
  auto* email = new FormField({QStringLiteral("loginEmail"), FieldIcon::Email, t::email.text(), {}, false});
  auto* password = new FormField(
      {QStringLiteral("loginPassword"), FieldIcon::Password, t::password.text(), t::passwordHelp.text(), true});
  email_ = email->edit();
  password_ = password->edit();
  action_ = wideActionButton(QStringLiteral("loginButton"), t::loginButton.text());
  connect(action_, &QPushButton::clicked, this, &LoginPage::submitLogin);
  // Enter goes through the button instead of calling submitLogin directly; click() does nothing on
  // a disabled button, so Enter is ignored while a request runs.
  connect(password_, &QLineEdit::returnPressed, action_, &QPushButton::click);
  content()->layout()->addWidget(fieldsCard(QStringLiteral("loginCard"), {email, password}, 20, action_, 40));
  // Giving the focus to the page as a whole lands in the e-mail field.
  setFocusProxy(email_);
}

void LoginPage::showEvent(QShowEvent* event) {
  AccountFormPage::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored; skipping them leaves the focus where the user had it.
  if (!event->spontaneous()) email_->setFocus(Qt::OtherFocusReason);
}

void LoginPage::submitLogin() {
  // The flag is tested first, so a second submit during a request ends silently, without another
  // format notice.
  if (!canSubmit() || !credentialsAccepted(*email_, *password_)) return;
  const QString email = email_->text();
  const QString password = password_->text();
  sendRequest(
      [this, email, password](ApiClient& api, ApiHandler<LoginResult> done) {
        userLogin(api, email, password, this, std::move(done));
      },
      [this](const ApiResponse<LoginResult>& answer) { onLoginResult(answer); });
}

// Handles the codes with a meaning of their own on this page, then offers the rest to the shared
// refusal dialogs, and shows the raw code and message when those do not take it.
void LoginPage::onLoginResult(const ApiResponse<LoginResult>& answer) {
  LoadingOverlay& overlay = *scope_.overlay;
  switch (answer.code) {
    case codes::kSuccess:
      // A success code without an account does not log in: answerAccount has then already shown
      // the inner error.
      if (const LoginResult* account = answerAccount(answer)) runCompleteLogin(scope_, this, *account);
      return;
    case codes::kTokenInvalid:
    case codes::kWrongPasswordOrAssets:
      // The e-mail stays, so only the password has to be typed again.
      password_->clear();
      overlay.showNotice(NoticeKind::ShortError, t::accountOrPasswordError.text());
      return;
    case codes::kDeviceLimit: return showDeviceLimited(scope_, this);
    case codes::kAccountLimit: return showAccountLimited(scope_, this);
    default:
      if (showAnyAnswerRefusal(scope_, this, answer.code)) return;
      // A missing message is replaced by an empty one, so the code is still shown. This notice can
      // be closed with a tap.
      overlay.showNotice(NoticeKind::Progress, answerErrorText(answer.code, answer.msg.value_or(QString())),
                         {.tapCloses = true});
  }
}

RegisterPage::RegisterPage(AppScope& scope, QWidget* parent)
    : AccountFormPage(scope, QStringLiteral("registerPage"), parent) {
  auto* email = new FormField({QStringLiteral("registerEmail"), FieldIcon::Email, t::email.text(), {}, false});
  auto* password = new FormField(
      {QStringLiteral("registerPassword"), FieldIcon::Password, t::password.text(), t::passwordHelp.text(), true});
  // The spec leaves out the masked flag, which defaults to false, so the code is readable while
  // typed; its help line marks the field as optional.
  auto* invite =
      new FormField({QStringLiteral("registerInvite"), FieldIcon::Invite, t::inviteCode.text(), t::optional.text()});
  email_ = email->edit();
  password_ = password->edit();
  invite_ = invite->edit();
  action_ = wideActionButton(QStringLiteral("registerButton"), t::registAccount.text());
  connect(action_, &QPushButton::clicked, this, &RegisterPage::submitRegister);
  content()->layout()->addWidget(
      fieldsCard(QStringLiteral("registerCard"), {email, password, invite}, 10, action_, 60));
  content()->layout()->addWidget(notesCard(QStringLiteral("registerNotes"), t::registerNotes.text()));
}

// The e-mail and password are checked before the invite code, and the first failure ends the
// attempt with nothing sent.
void RegisterPage::submitRegister() {
  if (!canSubmit() || !credentialsAccepted(*email_, *password_)) return;
  const QString invite = invite_->text();
  // An empty code is accepted, as the field is optional; the form is checked only when something
  // was entered.
  if (!invite.isEmpty() && !isValidInviteCode(invite)) {
    scope_.overlay->showNotice(NoticeKind::Toast, t::inviteCodeError.text());
    return;
  }
  const QString email = email_->text();
  const QString password = password_->text();
  // A re-sent registration would meet "e-mail in use": only the transport is retried.
  sendRequest(
      [this, email, password, invite](ApiClient& api, ApiHandler<LoginResult> done) {
        // The invite code is passed on even when empty.
        userRegister(api, email, password, invite, this, std::move(done));
      },
      [this](const ApiResponse<LoginResult>& answer) { onRegisterResult(answer); });
}

// Follows the same pattern as onLoginResult, with register codes of its own. The notices for a
// wrong invite code and a used e-mail leave the fields as they are, so the user can correct one
// entry and submit again.
void RegisterPage::onRegisterResult(const ApiResponse<LoginResult>& answer) {
  LoadingOverlay& overlay = *scope_.overlay;
  switch (answer.code) {
    case codes::kSuccess:
      if (const LoginResult* account = answerAccount(answer)) runCompleteLogin(scope_, this, *account);
      return;
    case codes::kExistingAccount:
      // The answer to an existing registration must carry an account too. It goes to
      // showOldAccount instead of straight into login completion.
      if (const LoginResult* account = answerAccount(answer)) showOldAccount(scope_, this, *account);
      return;
    case codes::kInviterWrong:
      overlay.showNotice(NoticeKind::Error, t::inviteCodeError.text(), {.tapCloses = true});
      return;
    case codes::kEmailInUse: overlay.showNotice(NoticeKind::Error, t::emailInUse.text(), {.tapCloses = true}); return;
    default:
      // Asked before the generic notice, so that a refusal it recognises is not also shown as a
      // bare error code.
      if (showAnyAnswerRefusal(scope_, this, answer.code)) return;
      overlay.showNotice(NoticeKind::Progress, answerErrorText(answer.code, answer.msg.value_or(QString())),
                         {.tapCloses = true});
  }
}

}  // namespace kelvra::ui
