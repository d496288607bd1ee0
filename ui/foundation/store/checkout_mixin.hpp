// The purchase path of the store pages: the bind-e-mail advice, the months dialog, the
// checkout (or a special line's renewal) that opens the payment page in the browser, and
// the watch of the order until it is paid, refused or still open after the last poll.
// Owned by its page: the scheduled poll, the watch and the notices it shows end with it.
#pragma once

#include "ui/foundation/api/api_response.hpp"
#include "ui/foundation/common/scheduler.hpp"
#include "ui/foundation/store/store_env.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelvra::ui {

class CheckoutMixin : public QObject {
  Q_OBJECT
 public:
  static constexpr int kInitialMonths = 6;
  static constexpr int kMaxMonths = 12;
  static constexpr int kPaidNoticeMs = 3000;

  // `onPaid` runs once per paid order, after the "Pay Success!" notice.
  CheckoutMixin(QWidget* page, AppScope& scope, CheckoutTimings timings, std::function<void()> onPaid);
  ~CheckoutMixin() override;

  // True when the profile has an e-mail or the user chose Ignore in the advice.
  bool checkBindEmail() const;
  // " Notify" advice with "Go Bind" (opens the bind page) and "Ignore" (remembered).
  void showBindEmailAdvice();
  // The months dialog, opened at the months it would send; Ok keeps the chosen value and
  // hands it to `confirmed`; Cancle and a tap outside change nothing.
  void showDurationDialog(int minimum, std::function<void(int months)> confirmed);
  int months() const { return months_; }

  void startCheckout(qint64 uid, const GoodsInfo& goods);
  void startRenewal(qint64 uid, qint64 lineId, qint64 months);

  bool waitingForPayment() const { return pollTask_.has_value(); }
  bool watching() const { return watch_ != nullptr; }

 private:
  void onCheckoutAnswer(qint64 uid, ApiResult<CheckoutResult> answer);
  void pollOrder(qint64 uid, const QString& oid);
  void onWatchEnd(OrderWatchEnd how);
  // No browser took the payment page: the user reads so and gets its address to copy.
  void showPaymentAddress(const QUrl& address);
  LoadingOverlay* overlay() const;
  void dismissOwn(std::optional<NoticeToken>& token);

  QPointer<QWidget> page_;
  AppScope& scope_;
  CheckoutTimings timings_;
  std::function<void()> onPaid_;
  int months_ = kInitialMonths;
  std::optional<NoticeToken> loading_;
  std::optional<NoticeToken> querying_;
  std::optional<Scheduler::TaskId> pollTask_;
  OrderStatusWatch* watch_ = nullptr;
  bool paid_ = false;
};

// The payment address carried in a checkout answer: base64 of its bytes, one character
// per byte. None unless it is an https address.
std::optional<QUrl> paymentAddress(const QString& param);

}  // namespace kelvra::ui
