/*
 * Converts node records between the service's JSON and structs. Each read fills a struct field by
 * field and lets finish() decide at the end, so a half-filled struct is never returned as a
 * success. What the two toJson methods write can be read back by the matching read.
 */
#include "ui/foundation/api/node_list.hpp"

namespace kelvra::ui {

ReadResult<SharedNode> SharedNode::read(const nlohmann::json& value) {
  JsonFields f(value);
  SharedNode n;
  n.id = f.integer("id");
  n.nodeName = f.text("node_name");
  n.country = f.text("country");
  n.nodetype = f.text("nodetype");
  n.link = f.text("link");
  n.bandwidth = f.integer("bandwidth");
  n.bear = f.integer("bear");
  const QString feature = f.textOrEmpty("feature");
  // Splitting an empty text would give a list with one empty entry, so it is skipped. "a,b" gives
  // two entries and "a,,b" three, the middle one empty.
  if (!feature.isEmpty()) n.feature = feature.split(QLatin1Char(','));
  return f.finish(n);
}

nlohmann::ordered_json SharedNode::toJson() const {
  nlohmann::ordered_json out;
  out["id"] = id;
  out["node_name"] = toUtf8(nodeName);
  out["country"] = toUtf8(country);
  out["nodetype"] = toUtf8(nodetype);
  out["link"] = toUtf8(link);
  out["bandwidth"] = bandwidth;
  out["bear"] = bear;
  // An empty list joins to "", which reads back as an empty list.
  out["feature"] = toUtf8(feature.join(QLatin1Char(',')));
  return out;
}

ReadResult<SpecialLine> SpecialLine::read(const nlohmann::json& value) {
  JsonFields f(value);
  SpecialLine s;
  s.id = f.integer("id");
  s.packageName = f.text("package_name");
  s.country = f.text("country");
  // Null and absent both become empty here and are written back as "", so the difference is not
  // kept.
  s.addr = f.textOrEmpty("addr");
  s.bandwidth = f.integer("bandwidth");
  s.link = f.text("link");
  s.remain = f.integer("remain");
  s.status = f.integer("status");
  s.nodeName = f.textOrEmpty("node_name");
  return f.finish(s);
}

nlohmann::ordered_json SpecialLine::toJson() const {
  nlohmann::ordered_json out;
  out["id"] = id;
  out["package_name"] = toUtf8(packageName);
  out["country"] = toUtf8(country);
  out["addr"] = toUtf8(addr);
  out["link"] = toUtf8(link);
  out["bandwidth"] = bandwidth;
  out["status"] = status;
  out["remain"] = remain;
  out["node_name"] = toUtf8(nodeName);
  return out;
}

ReadResult<NodeList> NodeList::read(const nlohmann::json& value) {
  JsonFields f(value);
  NodeList list;
  // list() takes an absent or null member as an empty list, so the required key needs its own
  // test. An empty array passes.
  if (!f.has("share_node")) f.fail(KException::unknownErr);
  list.shareNode = f.list<SharedNode>("share_node", SharedNode::read);
  list.specialNode = f.list<SpecialLine>("special_node", SpecialLine::read);
  // Tests for the key itself, not has(): an absent key keeps -1, but an explicit null reaches
  // integer() and fails the whole list.
  if (value.is_object() && value.contains("quick_node")) list.quickNode = f.integer("quick_node");
  return f.finish(list);
}

}  // namespace kelvra::ui
