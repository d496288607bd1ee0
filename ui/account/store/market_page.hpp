// The market ("/market"): line packages grouped by month, quarter and year, traffic
// packages and static and exclusive lines from the app-wide package list, with a purchase
// through the checkout when an offer is tapped.
#pragma once

#include "ui/foundation/store/checkout_mixin.hpp"
#include "ui/foundation/store/store_env.hpp"

#include <QWidget>

#include <optional>
#include <vector>

class QScrollArea;
class QTabBar;
class QVBoxLayout;

namespace kelvra::ui {

class MarketPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCardWidth = 200;

  explicit MarketPage(StoreEnv env, QWidget* parent = nullptr);

  CheckoutMixin& checkout() { return *checkout_; }
  void refreshPackages();
  void buyVipPackage(const VipPackage& package);
  void buyTrafficPackage(const TrafficPackage& package);
  void buySpecialPackage(const SpecialPackage& package);

  // The horizontal offset of the VIP card row for the tab at `index`.
  int vipOffsetForTab(int index) const;

 private:
  void initMarket();
  void rebuildBody();
  QWidget* buildVipPackages(const QList<VipPackage>& packages);
  QWidget* buildVipPackageCard(const VipPackage& package);
  QWidget* buildTrafficPackages(const QList<TrafficPackage>& packages);
  QWidget* buildTrafficPackageItem(const TrafficPackage& package);
  QWidget* buildSpecialPackages(const QList<SpecialPackage>& packages);
  QWidget* buildSpecialPackageItem(const SpecialPackage& package);
  void openLineIssueHelp();
  void showVipRequiredNotice();
  qint64 uid() const;

  StoreEnv env_;
  CheckoutMixin* checkout_;
  QVBoxLayout* bodyLayout_;
  QWidget* content_ = nullptr;
  // Cards per tab, in tab order, for the tab jump.
  std::vector<int> tabCardCounts_;
};

}  // namespace kelvra::ui
