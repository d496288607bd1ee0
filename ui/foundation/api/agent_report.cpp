/*
 * Builds an AgentReport from its JSON with nested readers. The top read hands each section to a
 * small reader, which wraps it in a JsonFields of its own and returns a struct or a failure.
 * Numbers are carried over as they arrive, with no scaling and no comparison between sections.
 */
#include "ui/foundation/api/agent_report.hpp"

namespace kelvra::ui {

namespace {

ReadResult<AgentOverview> readOverview(const nlohmann::json& value) {
  JsonFields f(value);
  AgentOverview o;
  o.uid = f.integer("uid");
  o.slaveCount = f.integer("slave_count");
  o.vipCount = f.integer("vip_count");
  o.pendingMoney = f.integer("pending_money");
  o.scale = f.integer("scale");
  o.settleType = f.integer("settle_type");
  return f.finish(o);
}

// Serves both "today" and "month", so a change to its keys changes what the two sections must
// hold.
ReadResult<AgentPeriod> readPeriod(const nlohmann::json& value) {
  JsonFields f(value);
  AgentPeriod p;
  p.newSlave = f.integer("new_slave");
  p.order = f.integer("order");
  p.money = f.integer("money");
  return f.finish(p);
}

ReadResult<AgentRecord> readRecord(const nlohmann::json& value) {
  JsonFields f(value);
  AgentRecord r;
  r.id = f.integer("id");
  r.uid = f.integer("uid");
  r.recordDate = f.text("record_date");
  r.newSlave = f.integer("new_slave");
  r.totalSlave = f.integer("total_slave");
  r.money = f.integer("money");
  r.settle = f.boolean("settle");
  return f.finish(r);
}

}  // namespace

ReadResult<AgentReport> AgentReport::read(const nlohmann::json& value) {
  JsonFields f(value);
  AgentReport report;
  report.overView = f.record<AgentOverview>("over_view", readOverview);
  report.today = f.record<AgentPeriod>("today", readPeriod);
  report.month = f.record<AgentPeriod>("month", readPeriod);
  report.reports = f.list<AgentRecord>("reports", readRecord);
  return f.finish(report);
}

}  // namespace kelvra::ui
