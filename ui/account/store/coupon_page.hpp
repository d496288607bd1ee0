// The coupons page ("/coupon_page"): the user's coupons, open ones first, and the redeem
// link of an open coupon, whose answer is the user's new profile.
#pragma once

#include "ui/foundation/store/store_env.hpp"

#include <QList>
#include <QWidget>

namespace kelvra::ui {

class RecordListView;

class CouponPage : public QWidget {
  Q_OBJECT
 public:
  explicit CouponPage(StoreEnv env, QWidget* parent = nullptr);

  const QList<Coupon>& coupons() const { return coupons_; }
  void refreshCoupons();
  void redeemCouponFlow(const Coupon& coupon);

  // The open coupons (status containing "open", as received) to the front, each before
  // all others, so they end up in reverse answer order; the rest keep their order.
  static QList<Coupon> orderCoupons(const QList<Coupon>& coupons);

 private:
  void loadCoupons();
  void markCouponUsed(qint64 id);
  void rebuild();
  QWidget* buildCouponCard(const Coupon& coupon);
  qint64 uid() const;

  StoreEnv env_;
  RecordListView* list_;
  QList<Coupon> coupons_;
};

}  // namespace kelvra::ui
