/*
 * Takes a page through a payment: it sends the order or renewal, opens the returned address in the
 * browser, waits, then watches the order until it is paid or the watch ends. Both start methods
 * lead to onCheckoutAnswer, which schedules pollOrder, whose watch reports to onPaid_ and
 * onWatchEnd. loading_ and querying_ hold the tokens of the progress notices this object put up,
 * so it dismisses its own and not those of others. The bind-email and duration dialogs stand apart
 * from that path; the second remembers the chosen months in months_.
 */
#include "ui/foundation/store/checkout_mixin.hpp"
#include "ui/foundation/style/colors.hpp"
#include "ui/foundation/style/theme.hpp"

#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/common/host_services.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/store/duration_dialog.hpp"
#include "ui/foundation/store/store_texts.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"
#include "ui/foundation/widgets/shared_views.hpp"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace t = store_texts;

std::optional<QUrl> paymentAddress(const QString& param) {
  const auto decoded = QByteArray::fromBase64Encoding(param.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // The empty text is tested separately because it decodes without error to no bytes. The strict
  // option makes a stray character fail the decoding instead of being skipped.
  if (!decoded || param.isEmpty()) return std::nullopt;
  // One character per byte, as the address was written.
  const QUrl url(QString::fromLatin1(*decoded), QUrl::StrictMode);
  if (!isOpenableWebAddress(url, false)) return std::nullopt;
  return url;
}

CheckoutMixin::CheckoutMixin(QWidget* page, AppScope& scope, CheckoutTimings timings, std::function<void()> onPaid)
    : QObject(page), page_(page), scope_(scope), timings_(timings), onPaid_(std::move(onPaid)) {}

CheckoutMixin::~CheckoutMixin() {
  // A wait still pending would otherwise fire for an object that is gone.
  if (pollTask_) scope_.scheduler.cancel(*pollTask_);
  // A progress notice of this page must not outlive it.
  dismissOwn(loading_);
  dismissOwn(querying_);
}

LoadingOverlay* CheckoutMixin::overlay() const { return scope_.overlay; }

void CheckoutMixin::dismissOwn(std::optional<NoticeToken>& token) {
  // The token is forgotten even when there is no overlay, so a second call with the same token
  // does nothing.
  if (token && overlay()) overlay()->dismiss(*token);
  token.reset();
}

bool CheckoutMixin::checkBindEmail() const {
  const auto& profile = scope_.account.profile();
  // A known, non-empty address settles it. With no profile loaded or no address bound, the answer
  // is whether the user once chose to ignore the advice.
  if (profile && !profile->email.isEmpty()) return true;
  return scope_.preferences.readBindEmailIgnored();
}

void CheckoutMixin::showBindEmailAdvice() {
  auto* host = scope_.dialogs;
  if (!host) return;
  auto* dialog = new MessageDialog(
      QStringLiteral("bindEmailAdvice"), {}, t::notifyTitle.text(), t::bindEmailAdvice.text(),
      {DialogButton{QStringLiteral("bindEmailGoBind"), t::goBind.text(), DialogButtonStyle::Accent, {}},
       DialogButton{QStringLiteral("bindEmailIgnore"), t::ignore.text(), DialogButtonStyle::Plain, {}}});
  dialog->setFixedWidth(440);
  // The buttons were given empty actions because their handlers need the finished dialog. The
  // handlers are connected here with a guarded pointer, which turns null if the dialog goes first.
  QPointer<MessageDialog> guard(dialog);
  connect(dialog->button(QStringLiteral("bindEmailGoBind")), &QPushButton::clicked, dialog, [this, host, guard] {
    // Closed first so the bind page is not hidden under it.
    if (guard) host->close(guard);
    if (scope_.router) scope_.router->push(QStringLiteral("/user_bind_account"));
  });
  connect(dialog->button(QStringLiteral("bindEmailIgnore")), &QPushButton::clicked, dialog, [this, host, guard] {
    if (guard) host->close(guard);
    scope_.preferences.saveBindEmailIgnored(true);
  });
  host->open(dialog, {DialogPlacement::Centre, true});
}

void CheckoutMixin::showDurationDialog(int minimum, std::function<void(int months)> confirmed) {
  auto* host = scope_.dialogs;
  if (!host) return;
  // Clamping needs minimum to be no larger than kMaxMonths. With months_ at 1 and a minimum of 3
  // the dialog starts at 3, and months_ itself changes only on confirmation.
  const int shown = std::clamp(months_, minimum, kMaxMonths);
  // Both callbacks are handed to the constructor before the dialog's address is known, so they
  // share this holder, which is filled right afterwards.
  auto dialog = std::make_shared<QPointer<DurationDialog>>();
  auto* view = new DurationDialog(
      minimum, kMaxMonths, shown,
      [this, host, dialog, confirmed = std::move(confirmed)](int value) {
        // The choice is stored and the dialog closed before the caller's function runs, so that
        // function can open another dialog or start the checkout without this one in the way.
        months_ = value;
        if (*dialog) host->close(*dialog);
        if (confirmed) confirmed(value);
      },
      [host, dialog] {
        if (*dialog) host->close(*dialog);
      });
  *dialog = view;
  host->open(view, {DialogPlacement::Centre, true});
}

void CheckoutMixin::startCheckout(qint64 uid, const GoodsInfo& goods) {
  if (overlay()) loading_ = overlay()->showNotice(NoticeKind::Progress, t::loadingDots.text(), {.tapCloses = false});
  checkout(*scope_.api, uid, goods, this,
           [this, uid](ApiResult<CheckoutResult> answer) { onCheckoutAnswer(uid, std::move(answer)); });
}

void CheckoutMixin::startRenewal(qint64 uid, qint64 lineId, qint64 months) {
  if (overlay()) loading_ = overlay()->showNotice(NoticeKind::Progress, t::loadingDots.text(), {.tapCloses = false});
  renewSpecialLine(*scope_.api, uid, lineId, months, this,
                   [this, uid](ApiResult<CheckoutResult> answer) { onCheckoutAnswer(uid, std::move(answer)); });
}

void CheckoutMixin::onCheckoutAnswer(qint64 uid, ApiResult<CheckoutResult> answer) {
  if (!page_) return;
  auto* shown = overlay();
  // Without an overlay the answer is dropped here, before the browser is opened or a poll is
  // scheduled.
  if (!shown) return;
  if (!answer) {
    // Only the token is forgotten; the notice is not dismissed through it. A later dismissOwn
    // therefore has nothing to act on once the error is up.
    loading_.reset();
    shown->showNotice(NoticeKind::ShortError, t::innerError.text());
    return;
  }
  // A success code without data also ends here, because the result is dereferenced below.
  if (answer->code != accountcodes::kSuccess || !answer->data) {
    loading_.reset();
    shown->showNotice(NoticeKind::ShortError, t::errorCode.text() + QString::number(answer->code));
    return;
  }
  const CheckoutResult& result = *answer->data;
  if (result.platform == QStringLiteral("apple")) {
    // A store purchase: the desktop build has no such payment.
    loading_.reset();
    shown->showNotice(NoticeKind::ShortError, t::platformUnsupported.text());
    return;
  }
  const auto address = paymentAddress(result.param);
  if (!address) {
    loading_.reset();
    shown->showNotice(NoticeKind::ShortError, t::innerError.text());
    return;
  }
  // When no browser opens, the address is shown for copying. The wait is scheduled either way,
  // since the user can still pay by that route.
  if (!hostServices().openInBrowser(*address)) showPaymentAddress(*address);
  // Only one wait is pending at a time: a newer checkout replaces the one before it.
  if (pollTask_) scope_.scheduler.cancel(*pollTask_);
  QPointer<CheckoutMixin> self(this);
  const QString oid = result.oid;
  pollTask_ = scope_.scheduler.after(timings_.paymentWaitMs, [self, uid, oid] {
    if (!self) return;
    // Cleared first, so that neither the destructor nor a later checkout tries to cancel a task
    // that has already run.
    self->pollTask_.reset();
    self->pollOrder(uid, oid);
  });
}

void CheckoutMixin::pollOrder(qint64 uid, const QString& oid) {
  if (!page_) return;
  dismissOwn(loading_);
  if (overlay()) querying_ = overlay()->showNotice(NoticeKind::Progress, t::queryingOrder.text(), {.tapCloses = false});
  // An earlier watch is retired before its successor is made, and paid_ starts afresh, since it
  // speaks only for the order being watched now.
  if (watch_) watch_->deleteLater();
  paid_ = false;
  watch_ = new OrderStatusWatch(
      *scope_.api, uid, oid,
      [this](bool paid) {
        // The watch may report more than once. Just the first paid report gets through, so the
        // success notice and onPaid_ happen once per watch; unpaid reports leave the query notice
        // standing.
        if (!paid || paid_) return;
        paid_ = true;
        dismissOwn(querying_);
        if (overlay()) overlay()->showNotice(NoticeKind::Success, t::paySuccess.text(), {.durationMs = kPaidNoticeMs});
        if (onPaid_) onPaid_();
      },
      [this](OrderWatchEnd how) { onWatchEnd(std::move(how)); }, timings_.watch, this);
}

void CheckoutMixin::showPaymentAddress(const QUrl& address) {
  auto* host = scope_.dialogs;
  if (!host) return;
  // The notice would stand over the address the user has to read.
  dismissOwn(loading_);
  auto* dialog = new QFrame;
  dialog->setObjectName(QStringLiteral("paymentAddressDialog"));
  dialog->setAccessibleName(t::noBrowserTitle.text());
  dialog->setAttribute(Qt::WA_StyledBackground);
  style::setSurface(dialog, style::Surface::Dialog);
  dialog->setFixedWidth(440);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(20, 18, 20, 14);
  auto* title = new QLabel(t::noBrowserTitle.text(), dialog);
  title->setObjectName(QStringLiteral("paymentAddressTitle"));
  title->setTextFormat(Qt::PlainText);
  style::setText(title, {style::TextRole::Heading, colors::text, style::Weight::Medium});
  column->addWidget(title);
  auto* text = new QLabel(t::noBrowserText.text(), dialog);
  text->setObjectName(QStringLiteral("paymentAddressText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  column->addWidget(text);
  // The field and its copy row receive the same percent-encoded text, so what is copied is exactly
  // what is shown.
  const QString shown = address.toString(QUrl::FullyEncoded);
  auto* field = new QLineEdit(shown);
  field->setObjectName(QStringLiteral("paymentAddressValue"));
  field->setAccessibleName(t::paymentAddress.text());
  field->setReadOnly(true);
  // Puts the view at the start of a long address; the end would show otherwise.
  field->setCursorPosition(0);
  column->addWidget(new CopyRow(QStringLiteral("paymentAddress"), field, shown, dialog));
  auto* done = new QPushButton(buttonText(t::iKnow.text()), dialog);
  done->setObjectName(QStringLiteral("paymentAddressOk"));
  done->setAccessibleName(t::iKnow.text());
  style::setButton(done, {style::ButtonKind::Primary, style::ButtonShape::Pill});
  column->addWidget(done, 0, Qt::AlignRight);
  // The host is guarded because it may go before the click. The dialog needs no guard: it is the
  // context of the connection, which ends with it.
  QPointer<DialogHost> guard(host);
  QObject::connect(done, &QPushButton::clicked, dialog, [guard, dialog] {
    if (guard) guard->close(dialog);
  });
  host->open(dialog, {.tapOutsideCloses = true});
  field->setFocus();
}

void CheckoutMixin::onWatchEnd(OrderWatchEnd how) {
  if (watch_) {
    // This runs from the watch's own callback, so deletion is put off until control is back in the
    // event loop; deleting at once would destroy an object whose code is still running.
    watch_->deleteLater();
    watch_ = nullptr;
  }
  // Has to be read before dismissOwn, which clears the token.
  const bool hadQuery = querying_.has_value();
  dismissOwn(querying_);
  auto* shown = overlay();
  if (!shown) return;
  // A number is shown as an error code and an exception as a general error. Any other end says
  // "not paid" only if no payment was reported and the query notice was still up. After a payment
  // paid_ is true, so such an end adds nothing to the success notice.
  if (const auto* code = std::get_if<qint64>(&how)) {
    shown->showNotice(NoticeKind::Error, t::errorCodeSpaced.text() + QString::number(*code));
  } else if (std::holds_alternative<KException>(how)) {
    // The token of this notice is not kept, so nothing here dismisses it later; it is opened so
    // that a tap closes it.
    shown->showNotice(NoticeKind::Progress, t::innerError.text(), {.tapCloses = true});
  } else if (!paid_ && hadQuery) {
    shown->showNotice(NoticeKind::Error, t::orderNotPaid.text());
  }
}

}  // namespace kelvra::ui
