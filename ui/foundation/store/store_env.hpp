// What the store pages are built with: the app scope (its account API client and the
// proxy settings state, which keeps the package list for the whole run) and the
// checkout's timing (tests make it short).
#pragma once

#include "ui/foundation/api/order_status_watch.hpp"
#include "ui/foundation/api/store_records.hpp"

namespace kelvra::ui {

struct AppScope;

struct CheckoutTimings {
  int paymentWaitMs = 10000;  // from opening the payment page to the first order poll
  OrderWatchOptions watch;    // 10 polls, 5 seconds apart
};

struct StoreEnv {
  AppScope& scope;
  CheckoutTimings timings = {};
};

}  // namespace kelvra::ui
