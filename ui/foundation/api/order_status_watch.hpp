// watchOrderStatus: polls an order until it is settled. Every pending poll gives false
// after the period; a paid order ("successed") gives true, a "canceled", "expired" or
// "failed" one false; then a last false and the end. At most `polls` polls are made. A
// call that answers another code ends the watch with that code, an answer without data
// with code 0, a failed call with its failure kind. Deleting the watch stops it at once;
// from inside its own handlers, delete it with deleteLater().
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <variant>

#include "ui/foundation/api/api_client.hpp"

namespace kelvra::ui {

struct OrderWatchOptions {
  int polls = 10;
  std::chrono::milliseconds period{5000};
};

// How a watch ended: closed normally, an answer code, or a failure of the call.
using OrderWatchEnd = std::variant<std::monostate, qint64, KException>;

class OrderStatusWatch : public QObject {
  Q_OBJECT
 public:
  using ValueHandler = std::function<void(bool paid)>;
  using EndHandler = std::function<void(OrderWatchEnd)>;

  // Starts polling at once.
  OrderStatusWatch(ApiClient& api, qint64 uid, QString oid, ValueHandler onValue, EndHandler onEnd,
                   OrderWatchOptions options = {}, QObject* parent = nullptr);

  int pollsMade() const { return pollsMade_; }

 private:
  void poll();
  void end(OrderWatchEnd how);

  ApiClient& api_;
  qint64 uid_;
  QString oid_;
  ValueHandler onValue_;
  EndHandler onEnd_;
  OrderWatchOptions options_;
  int left_;
  int pollsMade_ = 0;
  QTimer wait_;
  bool ended_ = false;
};

}  // namespace kelvra::ui
