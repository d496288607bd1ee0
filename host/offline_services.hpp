// Stand-ins the program runs with until the service bridge and the account API client
// are attached: every bridge call and account request fails as "not available", so the
// interface shows its failure paths instead of waiting.
#pragma once

#include "ui/foundation/bridge/host_bridge.hpp"
#include "ui/foundation/state/account_service.hpp"

namespace kelvra::host {

class OfflineBridge : public ui::HostBridge {
  Q_OBJECT
 public:
  using HostBridge::HostBridge;
  void call(const QString& method, const QVariant& argument, ui::BridgeAnswerHandler done) override;
};

class OfflineAccountService : public ui::AccountService {
 public:
  void userInfo(qint64 uid, std::function<void(ui::ServiceResult<ui::ProfileRecord>)> done) override;
  void nodeList(qint64 uid, std::function<void(ui::ServiceResult<ui::NodeListRecord>)> done) override;
  void cancelAccount(qint64 uid, std::function<void(ui::ServiceResult<ui::NoRecord>)> done) override;
};

}  // namespace kelvra::host
