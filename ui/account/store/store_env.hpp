// What the store pages reach besides the app scope: the account API client, the app-wide
// package list and the checkout's timing (tests make it short).
#pragma once

#include "ui/foundation/api/order_status_watch.hpp"
#include "ui/foundation/api/store_records.hpp"

#include <QObject>

#include <optional>

namespace kelvra::ui {

struct AppScope;
class ApiClient;

// The package list of the last good "package_list" answer, kept for the whole run so the
// market opens at once on a later visit.
class PackageListCache : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  const std::optional<PackageList>& list() const { return list_; }
  void setPackageList(PackageList list) {
    list_ = std::move(list);
    emit changed();
  }
  void clear() { list_.reset(); }

 signals:
  void changed();

 private:
  std::optional<PackageList> list_;
};

struct CheckoutTimings {
  int paymentWaitMs = 10000;  // from opening the payment page to the first order poll
  OrderWatchOptions watch;    // 10 polls, 5 seconds apart
};

struct StoreEnv {
  AppScope& scope;
  ApiClient& api;
  PackageListCache& packages;
  CheckoutTimings timings;
};

}  // namespace kelvra::ui
