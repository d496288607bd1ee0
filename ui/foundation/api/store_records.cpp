/*
 * Turns JSON answers into the store's records and writes the goods of a purchase out as JSON. A
 * read function wraps the value in a JsonFields, fetches the fields by key into a local record and
 * passes that record to finish, which makes the ReadResult. Nothing is tested between the fetches,
 * so the outcome shows up only in that last call.
 */
#include "ui/foundation/api/store_records.hpp"

namespace kelvra::ui {

ReadResult<VipPackage> VipPackage::read(const nlohmann::json& value) {
  JsonFields f(value);
  VipPackage p;
  p.id = f.integer("id");
  p.packageName = f.text("package_name");
  p.nodeCount = f.integer("node_count");
  p.deviceLimit = f.integer("device_limit");
  p.period = f.integer("period");
  p.flow = f.integer("flow");
  p.price = f.integer("price");
  p.tag = f.text("tag");
  return f.finish(p);
}

ReadResult<TrafficPackage> TrafficPackage::read(const nlohmann::json& value) {
  JsonFields f(value);
  TrafficPackage p;
  p.flow = f.integer("flow");
  p.id = f.integer("id");
  p.packageName = f.text("package_name");
  p.price = f.integer("price");
  p.tag = f.text("tag");
  return f.finish(p);
}

ReadResult<SpecialPackage> SpecialPackage::read(const nlohmann::json& value) {
  JsonFields f(value);
  SpecialPackage p;
  p.id = f.integer("id");
  p.packageName = f.text("package_name");
  p.country = f.text("country");
  p.bandwidth = f.integer("bandwidth");
  p.flow = f.integer("flow");
  p.price = f.integer("price");
  p.stock = f.integer("stock");
  p.deviceLimit = f.integer("device_limit");
  p.tag = f.text("tag");
  return f.finish(p);
}

ReadResult<PackageList> PackageList::read(const nlohmann::json& value) {
  JsonFields f(value);
  PackageList list;
  // The records' own readers are passed as item readers, so a package inside a list is held to the
  // same rules as one read alone.
  list.vipInfo = f.list<VipPackage>("vip_info", VipPackage::read);
  list.flowInfo = f.list<TrafficPackage>("flow_info", TrafficPackage::read);
  list.specialInfo = f.list<SpecialPackage>("special_info", SpecialPackage::read);
  return f.finish(list);
}

// An ordered_json keeps insertion order, so the order of these assignments is the order of the
// keys sent; the plain json type would sort them and put "count" first.
nlohmann::ordered_json GoodsInfo::toJson() const {
  nlohmann::ordered_json out;
  out["gid"] = gid;
  out["price"] = price;
  out["name"] = toUtf8(name);
  out["count"] = count;
  out["tag"] = toUtf8(tag);
  return out;
}

ReadResult<CheckoutResult> CheckoutResult::read(const nlohmann::json& value) {
  JsonFields f(value);
  CheckoutResult r;
  r.param = f.text("param");
  r.oid = f.text("oid");
  r.platform = f.text("platform");
  // Unlike the three texts above, a missing referer does not fail the checkout.
  r.referer = f.textOrEmpty("referer");
  return f.finish(r);
}

ReadResult<OrderStatus> OrderStatus::read(const nlohmann::json& value) {
  JsonFields f(value);
  OrderStatus s;
  // Read for the check alone: the value is dropped, but an answer without a text "id" still fails
  // in finish.
  f.text("id");
  s.status = f.text("status");
  return f.finish(s);
}

ReadResult<Coupon> Coupon::read(const nlohmann::json& value) {
  JsonFields f(value);
  Coupon c;
  c.id = f.integer("id");
  c.name = f.text("name");
  c.flow = f.integer("flow");
  c.money = f.integer("money");
  c.status = f.text("status");
  c.time = f.integer("time");
  c.validity = f.text("validity");
  return f.finish(c);
}

ReadResult<OrderRecord> OrderRecord::read(const nlohmann::json& value) {
  JsonFields f(value);
  OrderRecord r;
  r.id = f.integer("id");
  r.uid = f.integer("uid");
  r.createdAt = f.text("created_at");
  r.money = f.integer("money");
  r.packageName = f.text("package_name");
  // Required but dropped, like the "id" of OrderStatus.
  f.text("status");
  return f.finish(r);
}

}  // namespace kelvra::ui
