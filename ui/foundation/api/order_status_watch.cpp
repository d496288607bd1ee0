/*
 * Polls one order through a chain of request, answer and single-shot timer, so the next request
 * starts only after the previous answer and a full period. Reports go through onValue_, and each
 * way of finishing passes through end(), which calls onEnd_ last.
 */
#include "ui/foundation/api/order_status_watch.hpp"

#include "ui/foundation/api/account_api.hpp"

namespace kelvra::ui {

OrderStatusWatch::OrderStatusWatch(ApiClient& api, qint64 uid, QString oid, ValueHandler onValue, EndHandler onEnd,
                                   OrderWatchOptions options, QObject* parent)
    : QObject(parent),
      api_(api),
      uid_(uid),
      oid_(std::move(oid)),
      onValue_(std::move(onValue)),
      onEnd_(std::move(onEnd)),
      options_(options),
      left_(options.polls) {
  wait_.setSingleShot(true);
  wait_.setInterval(options_.period);
  connect(&wait_, &QTimer::timeout, this, [this] {
    onValue_(false);
    // With polls = 2, an order that stays pending gives false after each of two waits, then end()
    // adds a third false.
    if (--left_ > 0) return poll();
    end(std::monostate{});
  });
  // Deferred to the event loop, so no handler runs before the constructor has returned. A poll
  // count of zero or less sends no request and goes straight to the end.
  QTimer::singleShot(0, this, [this] {
    if (left_ > 0) poll();
    else end(std::monostate{});
  });
}

void OrderStatusWatch::poll() {
  ++pollsMade_;
  orderInfo(api_, uid_, oid_, this, [this](ApiResult<OrderStatus> answer) {
    if (ended_) return;
    if (!answer) return end(answer.error());
    if (answer->code != accountcodes::kSuccess) return end(answer->code);
    if (!answer->data) return end(qint64{0});
    const QString& status = answer->data->status;
    if (status == QStringLiteral("successed")) {
      onValue_(true);
      return end(std::monostate{});
    }
    if (status == QStringLiteral("canceled") || status == QStringLiteral("expired") ||
        status == QStringLiteral("failed")) {
      onValue_(false);
      return end(std::monostate{});
    }
    // Any other status counts as pending.
    wait_.start();
  });
}

void OrderStatusWatch::end(OrderWatchEnd how) {
  ended_ = true;
  // Only a normal close gives the last false, even after a true for a paid order; an end with a
  // code or failure kind gives no value.
  if (std::holds_alternative<std::monostate>(how)) onValue_(false);
  onEnd_(how);
}

}  // namespace kelvra::ui
