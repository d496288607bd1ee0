// The account service the program runs with until the account API client is attached:
// every request fails as "not available", so the interface shows its failure paths
// instead of waiting.
#pragma once

#include "ui/foundation/state/account_service.hpp"

namespace kelvra::host {

class OfflineAccountService : public ui::AccountService {
 public:
  void userInfo(qint64 uid, std::function<void(ui::ServiceResult<ui::ProfileRecord>)> done) override;
  void nodeList(qint64 uid, std::function<void(ui::ServiceResult<ui::NodeListRecord>)> done) override;
  void cancelAccount(qint64 uid, std::function<void(ui::ServiceResult<ui::NoRecord>)> done) override;
};

}  // namespace kelvra::host
