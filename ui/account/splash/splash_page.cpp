/*
 * Runs the start of the program: it prepares local files, then logs in with a stored token or
 * offers login, registration and visitor use. Each step hands over to the next through a callback,
 * from the timer to the token login or the chooser, and from an answer to the completed login,
 * another page or a notice. A request that brings no answer sets networkFailed_, and only then
 * does a tap on the earth lead to the help and the server-address dialog. Callbacks can arrive
 * after the page is gone, so they hold it through a QPointer and test it first.
 */
#include "ui/account/splash/splash_page.hpp"

#include "ui/account/login/account_entry.hpp"
#include "ui/account/login/account_limits.hpp"
#include "ui/account/login/account_texts.hpp"
#include "ui/account/login/account_views.hpp"
#include "ui/account/splash/server_host.hpp"
#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/common/enter_keys.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/common/scheduler.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/storage/local_files.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvra::ui {
namespace {

namespace t = account_texts;
namespace codes = accountcodes;

// The page enters the route table while static objects are constructed. The factory returns a page
// without a parent, so whoever calls it must take ownership.
const PageRegistration kSplash("/splash",
                               [](AppScope& scope, const RouteArgs&) -> QWidget* { return new SplashPage(scope); });

// Used for the loading and network notices, which the user may tap away; the other set is for
// texts made from a refused answer.
const NoticeOptions kTapCloses{.tapCloses = true};
const NoticeOptions kStays{.tapCloses = false};

// The dialog of the new address source: a title, one field, "Cancle" and "Ok".
class ServerHostDialog : public QFrame {
 public:
  // The dialog knows nothing of the page and does not close itself: edits and both buttons are
  // only reported through the three callbacks, and the owner decides what follows.
  ServerHostDialog(const QString& text, std::function<void(const QString&)> edited, std::function<void()> cancel,
                   std::function<void()> ok) {
    setObjectName(QStringLiteral("serverHostDialog"));
    setAccessibleName(t::hostDialogTitle.text());
    setFixedWidth(400);
    style::setSurface(this, style::Surface::Dialog);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto* title = plainLabel(QStringLiteral("serverHostTitle"), t::hostDialogTitle.text(), this);
    title->setWordWrap(true);
    style::setText(title, {style::TextRole::Heading, colors::text, style::Weight::Strong});
    auto* field = new QLineEdit(text, this);
    field->setObjectName(QStringLiteral("serverHostField"));
    field->setAccessibleName(t::hostHint.text());
    field->setPlaceholderText(t::hostHint.text());
    field->setMinimumHeight(sizes::iconButton);
    style::setBoxField(field);
    // Connected after the field got its initial text, so only later changes are reported, not the
    // starting value.
    QObject::connect(field, &QLineEdit::textChanged, this, [edited](const QString& value) { edited(value); });
    auto* buttons = new QHBoxLayout;
    auto* cancelButton = new QPushButton(buttonText(t::cancel.text()), this);
    cancelButton->setObjectName(QStringLiteral("serverHostCancel"));
    cancelButton->setAccessibleName(t::cancel.text());
    auto* okButton = new QPushButton(buttonText(t::ok.text()), this);
    okButton->setObjectName(QStringLiteral("serverHostOk"));
    okButton->setAccessibleName(t::ok.text());
    style::setButton(cancelButton, {style::ButtonKind::Secondary, style::ButtonShape::Pill});
    style::setButton(okButton, {style::ButtonKind::Primary, style::ButtonShape::Pill});
    QObject::connect(cancelButton, &QPushButton::clicked, this, [cancel] { cancel(); });
    QObject::connect(okButton, &QPushButton::clicked, this, [ok] { ok(); });
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    column->addWidget(title);
    column->addWidget(field);
    column->addLayout(buttons);
  }
};

// Joins five lines into one text. The fourth and fifth end with the support contacts of the
// current account entry, so these are read anew each time the help is opened.
QString networkHelpText() {
  const AccountEntry& entry = accountEntry();
  return QStringList{t::helpLine1.text(), t::helpLine2.text(), t::helpLine3.text(),
                     t::helpLine4.text() + entry.supportEmail + QStringLiteral(" "),
                     t::helpLine5.text() + entry.supportChat}
      .join(QLatin1Char('\n'));
}

}  // namespace

// Shows the logo first, then prepares, then waits. The preparation runs inside this call, so the
// minimum time is counted from its end and comes on top of it.
SplashPage::SplashPage(AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("splashPage"));
  pressOnEnter(this);
  buildSplash();
  // initSplash: the preparation runs now; its result is taken once the second is over.
  const bool ok = prepareSplash();
  // The timer belongs to the scheduler, not to the page, and may fire after the page was deleted;
  // the guarded pointer is then null and the result is dropped.
  QPointer<SplashPage> self(this);
  scope_.scheduler.after(kMinimumShowMs, [self, ok] {
    if (self) self->onSplashPrepared(ok);
  });
}

// The notice is named by its stored id, so a different one shown meanwhile is not the one asked
// for. The overlay is tested too, as the page may be destroyed when the scope no longer has one.
SplashPage::~SplashPage() {
  // The token login's "Loading..." belongs to this page; it goes when the login moves on.
  if (loadingNotice_ && scope_.overlay) scope_.overlay->dismiss(*loadingNotice_);
}

// The result covers the rule files only. The proxy settings are loaded even when installing those
// files failed.
bool SplashPage::prepareSplash() {
  const bool ok = scope_.files.installRuleFiles().has_value();
  // Loaded before any login can write the configuration.
  runLoadProxySettings(scope_);
  return ok;
}

// Decides how the start goes on. After a failed preparation only the notice appears: no login is
// tried and no chooser is built.
void SplashPage::onSplashPrepared(bool ok) {
  if (!ok) {
    scope_.overlay->showNotice(NoticeKind::ShortError, t::innerError.text());
    return;
  }
  const auto token = scope_.preferences.readToken();
  if (!token || token->isEmpty()) {
    // Set before the rebuild, because buildSplash() reads this flag to pick its arrangement. A
    // token that cannot be read and an empty one are treated alike.
    showChooser_ = true;
    buildSplash();
    return;
  }
  // The id is kept so that this notice can be taken down later, even if the login has led away
  // from the page.
  loadingNotice_ = scope_.overlay->showNotice(NoticeKind::Progress, t::loadingDots.text(), kTapCloses);
  loginByToken(*token);
}

void SplashPage::loginByToken(const QString& token) {
  ApiClient* api = accountApi(scope_);
  // Having no client is handled like a request without an answer, which also opens the way to the
  // address dialog.
  if (!api) return failedWithoutAnswer();
  QPointer<SplashPage> self(this);
  // The handler tests the page again before using it, since the answer comes later.
  tokenLogin(*api, token, this, [self](ApiResult<LoginResult> answer) {
    if (self) self->onTokenLogin(answer);
  });
}

// Sorts the answer in two stages: first whether there was one at all, then by its code. Codes with
// a meaning of their own come first, and the default case handles the rest.
void SplashPage::onTokenLogin(const ApiResult<LoginResult>& answer) {
  if (!answer) return failedWithoutAnswer();
  LoadingOverlay& overlay = *scope_.overlay;
  switch (answer->code) {
    case codes::kSuccess:
      // A success code does not guarantee a body, so the data is checked before it is
      // dereferenced.
      if (!answer->data) {
        overlay.showNotice(NoticeKind::ShortError, t::innerError.text());
        return;
      }
      runCompleteLogin(scope_, this, *answer->data);
      return;
    // Both codes make the stored token useless here, so the user is sent to the login. The notice
    // is dismissed and its id reset first, so the destructor will not dismiss it a second time.
    // The token is cleared before the login page opens, which keeps the next start from trying it
    // again.
    case codes::kTokenInvalid:
    case codes::kDeviceLimit:
      overlay.dismiss();
      loadingNotice_.reset();
      scope_.account.clearToken();
      runRefreshDeviceId(scope_);
      scope_.router->push(QStringLiteral("/login"));
      return;
    case codes::kAccountLimit: return showAccountLimited(scope_, this);
    default:
      // Refusals common to several requests get the first chance; only if none applies is the code
      // turned into a text, with an empty message when the answer brought none.
      if (showAnyAnswerRefusal(scope_, this, answer->code)) return;
      overlay.showNotice(NoticeKind::Error, answerErrorText(answer->code, answer->msg.value_or(QString())), kStays);
  }
}

void SplashPage::registerVisitor() {
  // One registration at a time: a second one would meet "device registered".
  if (visitorRunning_) return;
  ApiClient* api = accountApi(scope_);
  if (!api) return failedWithoutAnswer();
  // Set only once a client is there. Setting it earlier would leave it true after the early return
  // and block every further attempt.
  visitorRunning_ = true;
  QPointer<SplashPage> self(this);
  registerDevice(*api, this, [self](ApiResult<LoginResult> answer) {
    if (!self) return;
    // Cleared before the answer is looked at, whatever it says, so the visitor link works again
    // after a refusal or a lost connection.
    self->visitorRunning_ = false;
    self->onVisitorRegistered(answer);
  });
}

// Follows the same two stages as the token login. A device limit is shown to the user here instead
// of leading to the login page, as there is no stored token to discard.
void SplashPage::onVisitorRegistered(const ApiResult<LoginResult>& answer) {
  if (!answer) return failedWithoutAnswer();
  LoadingOverlay& overlay = *scope_.overlay;
  switch (answer->code) {
    case codes::kSuccess:
      if (!answer->data) {
        overlay.showNotice(NoticeKind::ShortError, t::innerError.text());
        return;
      }
      runCompleteLogin(scope_, this, *answer->data);
      return;
    case codes::kDeviceRegistered: overlay.showNotice(NoticeKind::ShortError, t::deviceRegistered.text()); return;
    case codes::kDeviceLimit: return showDeviceLimited(scope_, this);
    case codes::kAccountLimit: return showAccountLimited(scope_, this);
    default:
      if (showAnyAnswerRefusal(scope_, this, answer->code)) return;
      overlay.showNotice(NoticeKind::Progress, answerErrorText(answer->code, answer->msg.value_or(QString())), kStays);
  }
}

// The common end for requests without an answer. The flag is not set back afterwards, so the help
// stays reachable by tapping the earth even when the notice has been closed.
void SplashPage::failedWithoutAnswer() {
  networkFailed_ = true;
  scope_.overlay->showNotice(NoticeKind::Progress, t::networkError.text(), kTapCloses);
}

// Before the first network failure the earth is mere decoration and a tap does nothing.
void SplashPage::onEarthTap() {
  if (!networkFailed_) return;
  DialogHost* host = dialogHostOf(this);
  if (!host) return;
  // The button handlers need the dialog's pointer, but they are created before the dialog exists.
  // They share this holder, which is filled right after construction. The QPointer inside turns
  // null when the dialog is destroyed, so a late click cannot close it twice.
  auto self = std::make_shared<QPointer<QWidget>>();
  QPointer<SplashPage> page(this);
  // Cancel only closes the help. Ok closes it first and then opens the address dialog, so the two
  // are not stacked.
  auto* dialog = new MessageDialog(
      QStringLiteral("networkErrorDialog"), {DialogIcon::Shape::Warning, colors::danger}, t::networkError.text(),
      networkHelpText(),
      {DialogButton{QStringLiteral("networkErrorCancel"), t::cancel.text(), DialogButtonStyle::Plain,
                    [host, self] {
                      if (*self) host->close(*self);
                    }},
       DialogButton{QStringLiteral("networkErrorOk"), t::ok.text(), DialogButtonStyle::Accent, [host, self, page] {
                      if (*self) host->close(*self);
                      if (page) page->openServerHostDialog();
                    }}});
  *self = dialog;
  host->open(dialog, {DialogPlacement::Centre, false});
}

void SplashPage::openServerHostDialog() {
  DialogHost* host = dialogHostOf(this);
  if (!host) return;
  auto self = std::make_shared<QPointer<QWidget>>();
  QPointer<SplashPage> page(this);
  // Each edit is stored in hostText_, so text typed before a cancel is there again at the next
  // opening. Ok leaves the dialog open, which lets the user correct an address that was refused.
  auto* dialog = new ServerHostDialog(
      hostText_,
      [page](const QString& text) {
        if (page) page->hostText_ = text;
      },
      [host, self] {
        if (*self) host->close(*self);
      },
      [page] {
        if (page) page->onServerHostOk();
      });
  *self = dialog;
  host->open(dialog, {DialogPlacement::Centre, true});
}

// Checks the address, saves it and ends the program. Each failure returns early with its own
// notice, so the quit is reached only after a successful save.
void SplashPage::onServerHostOk() {
  const auto host = normalizedServerHost(hostText_);
  // For example "localhost" stops here because it has no dot, and "api.example.com:0" because of
  // its port.
  if (!host) {
    scope_.overlay->showNotice(NoticeKind::Toast, t::hostFormatError.text());
    return;
  }
  // saveResolveHost: the preferences keep hosts as body-cipher texts.
  if (!scope_.preferences.saveResolveHost(*host)) {
    scope_.overlay->showNotice(NoticeKind::ShortError, t::innerError.text());
    return;
  }
  scope_.overlay->showNotice(NoticeKind::Toast, t::hostSaved.text());
  // The delay gives the user time to read the confirmation. The handler captures nothing of the
  // page, so the quit happens even if the page has gone by then.
  scope_.scheduler.after(kQuitDelayMs, [] { requestQuit(); });
}

// The gradient runs from top to bottom and is computed from the current size, so it always spans
// the whole page.
void SplashPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
  gradient.setColorAt(0, colors::brand);
  gradient.setColorAt(1, colors::brandDeep);
  painter.fillRect(rect(), gradient);
}

// Serves both looks of the page. On the second call it first clears the old content, then builds a
// new logo along with the chooser.
void SplashPage::buildSplash() {
  if (layout()) {
    // Rebuilt once, when the chooser appears: the logo moves up and the chooser joins it.
    QLayoutItem* item;
    // takeAt() hands each item to the caller, so it must be deleted here. Stretches and spacings
    // have no widget, hence the test. Deleting the logo widget also removes the labels and the
    // earth button inside it.
    while ((item = layout()->takeAt(0)) != nullptr) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    // A widget that already has a layout does not accept another, so the old one must be gone
    // before the new column is made.
    delete layout();
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, showChooser_ ? 20 : 0, 0, showChooser_ ? 30 : 0);
  column->setSpacing(0);

  auto* logo = new QWidget(this);
  logo->setObjectName(QStringLiteral("welcomeLogo"));
  auto* logoColumn = new QVBoxLayout(logo);
  logoColumn->setSpacing(0);
  auto* name = plainLabel(QStringLiteral("productName"), foundation_texts::productName.text(), logo);
  name->setAlignment(Qt::AlignCenter);
  style::setText(name, {style::TextRole::Display, colors::onBrand, style::Weight::Strong, false, 12});
  auto* earth = new QPushButton(logo);
  earth->setObjectName(QStringLiteral("welcomeEarth"));
  earth->setAccessibleName(t::earth.text());
  earth->setFlat(true);
  earth->setFixedSize(220, 220);
  earth->setIconSize(QSize(210, 210));
  earth->setIcon(assetIcon(QStringLiteral("assets/images/wel_earth.svg")));
  style::setButton(earth, {style::ButtonKind::Ghost, style::ButtonShape::Pill, 220});
  connect(earth, &QPushButton::clicked, this, &SplashPage::onEarthTap);
  auto* slogan = plainLabel(QStringLiteral("slogan"), t::slogan.text(), logo);
  slogan->setAlignment(Qt::AlignCenter);
  style::setText(slogan, {style::TextRole::Title, colors::onBrandMuted, style::Weight::Regular, true});
  logoColumn->addWidget(name);
  logoColumn->addSpacing(40);
  logoColumn->addWidget(earth, 0, Qt::AlignHCenter);
  logoColumn->addSpacing(40);
  logoColumn->addWidget(slogan);

  // Equal stretches above and below centre the logo vertically. With the chooser there is one
  // stretch only, between the two, so the logo sits at the top and the choices at the foot.
  if (!showChooser_) {
    column->addStretch(1);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addStretch(1);
    chooser_ = nullptr;
    return;
  }
  column->addWidget(logo, 0, Qt::AlignHCenter);
  column->addStretch(1);
  column->addSpacing(20);

  chooser_ = new QWidget(this);
  chooser_->setObjectName(QStringLiteral("welcomeChooser"));
  auto* chooserColumn = new QVBoxLayout(chooser_);
  chooserColumn->setSpacing(24);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(50, 0, 50, 0);
  buttons->setSpacing(100);
  // Makes one of the two large buttons. The click handler copies the scope pointer and the route
  // because it runs long after this helper and its arguments are gone.
  auto addChoice = [&](const QString& objectName, const QString& label, const QString& route) {
    auto* button = new QPushButton(buttonText(label), chooser_);
    button->setObjectName(objectName);
    button->setAccessibleName(label);
    button->setFixedHeight(sizes::bigButton);
    style::setButton(button, {style::ButtonKind::OnBrand, style::ButtonShape::Pill, sizes::bigButton,
                              style::TextRole::Heading, style::Weight::Strong});
    AppScope* scopePtr = &scope_;
    connect(button, &QPushButton::clicked, this, [scopePtr, route] { scopePtr->router->push(route); });
    buttons->addWidget(button, 1);
  };
  addChoice(QStringLiteral("chooserLogin"), t::accountLogin.text(), QStringLiteral("/login"));
  addChoice(QStringLiteral("chooserRegister"), t::registAccount.text(), QStringLiteral("/regist"));
  auto* visitorRow = new QHBoxLayout;
  visitorRow->setSpacing(6);
  auto* skip = plainLabel(QStringLiteral("skipRegistration"), t::skipRegistration.text(), chooser_);
  style::setText(skip, {style::TextRole::Label, colors::onBrandMuted});
  // The brackets are only for the eye: the accessible name below leaves them out.
  const QString visitorLabel = QStringLiteral("【 ") + t::visitorModel.text() + QStringLiteral(" 】");
  auto* visitor = new QPushButton(buttonText(visitorLabel), chooser_);
  visitor->setObjectName(QStringLiteral("visitorLink"));
  visitor->setAccessibleName(t::visitorModel.text());
  style::setButton(visitor, {style::ButtonKind::Link, style::ButtonShape::Rounded, sizes::button,
                             style::TextRole::Title, style::Weight::Strong, colors::reward});

  // The button stays enabled during a request; registerVisitor() itself ignores repeated clicks.
  connect(visitor, &QPushButton::clicked, this, &SplashPage::registerVisitor);
  // Stretches on both sides keep the hint and the link together in the middle of the row.
  visitorRow->addStretch(1);
  visitorRow->addWidget(skip);
  visitorRow->addWidget(visitor);
  visitorRow->addStretch(1);
  chooserColumn->addLayout(buttons);
  chooserColumn->addLayout(visitorRow);
  column->addWidget(chooser_);
}

}  // namespace kelvra::ui
