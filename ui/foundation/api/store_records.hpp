// The store's records: the package list, a purchase (goods, checkout answer, order
// status), coupons and order records. Amounts of money are in hundredths of the currency
// unit, traffic in KiB.
#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include "ui/foundation/api/json_fields.hpp"

namespace kelvra::ui {

struct VipPackage {
  qint64 id = 0;
  QString packageName;
  qint64 nodeCount = 0;
  qint64 deviceLimit = 0;
  qint64 period = 0;  // days
  qint64 flow = 0;    // per month
  qint64 price = 0;
  QString tag;
  static ReadResult<VipPackage> read(const nlohmann::json& value);
  bool operator==(const VipPackage&) const = default;
};

struct TrafficPackage {
  qint64 flow = 0;
  qint64 id = 0;
  QString packageName;
  qint64 price = 0;
  QString tag;
  static ReadResult<TrafficPackage> read(const nlohmann::json& value);
  bool operator==(const TrafficPackage&) const = default;
};

struct SpecialPackage {
  qint64 id = 0;
  QString packageName;
  QString country;
  qint64 bandwidth = 0;
  qint64 flow = 0;  // monthly bonus
  qint64 price = 0;
  qint64 stock = 0;
  qint64 deviceLimit = 0;
  QString tag;
  static ReadResult<SpecialPackage> read(const nlohmann::json& value);
  bool operator==(const SpecialPackage&) const = default;
};

// A list whose key is absent or null is empty; one bad item fails the whole answer.
struct PackageList {
  QList<VipPackage> vipInfo;
  QList<TrafficPackage> flowInfo;
  QList<SpecialPackage> specialInfo;
  static ReadResult<PackageList> read(const nlohmann::json& value);
};

// What a checkout buys: the package's id, its unit price, name, the quantity and tag.
struct GoodsInfo {
  qint64 gid = 0;
  qint64 price = 0;
  QString name;
  qint64 count = 1;
  QString tag;
  // {"gid", "price", "name", "count", "tag"}.
  nlohmann::ordered_json toJson() const;
};

struct CheckoutResult {
  QString param;  // base64 of the payment address
  QString oid;
  QString platform;
  QString referer;  // absent or null: empty
  static ReadResult<CheckoutResult> read(const nlohmann::json& value);
};

struct OrderStatus {
  QString status;  // "successed", "canceled", "expired", "failed" or still pending
  // "id" and "status" both required texts; only the status is kept.
  static ReadResult<OrderStatus> read(const nlohmann::json& value);
};

struct Coupon {
  qint64 id = 0;
  QString name;
  qint64 flow = 0;
  qint64 money = 0;
  QString status;   // "open", "close", "over", or shown as it is
  qint64 time = 0;  // VIP days
  QString validity;
  static ReadResult<Coupon> read(const nlohmann::json& value);
  bool operator==(const Coupon&) const = default;
};

struct OrderRecord {
  qint64 id = 0;
  qint64 uid = 0;
  QString createdAt;
  qint64 money = 0;
  QString packageName;
  // "status" must be a text; it is not kept.
  static ReadResult<OrderRecord> read(const nlohmann::json& value);
  bool operator==(const OrderRecord&) const = default;
};

}  // namespace kelvra::ui
