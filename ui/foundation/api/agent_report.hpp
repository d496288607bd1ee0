// The agent report ("/api_v2/agent_detail"). The interface gives its values no meaning;
// it reads them strictly so a malformed answer is refused as a whole.
#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include "ui/foundation/api/json_fields.hpp"

namespace kelvra::ui {

struct AgentOverview {
  qint64 uid = 0, slaveCount = 0, vipCount = 0, pendingMoney = 0, scale = 0, settleType = 0;
};

struct AgentPeriod {
  qint64 newSlave = 0, order = 0, money = 0;
};

struct AgentRecord {
  qint64 id = 0, uid = 0;
  QString recordDate;
  qint64 newSlave = 0, totalSlave = 0, money = 0;
  bool settle = false;
};

struct AgentReport {
  AgentOverview overView;
  AgentPeriod today;
  AgentPeriod month;
  QList<AgentRecord> reports;  // absent: none
  static ReadResult<AgentReport> read(const nlohmann::json& value);
};

}  // namespace kelvra::ui
