// The account-service requests of the shared states and the shell, sent by the account
// API client: userInfo once, nodeList through withRetry (3 tries), cancelAccount once.
// Every answer reaches its caller later on the event loop, even a failure found at once
// (no usable host).
#pragma once

#include "ui/foundation/api/account_service.hpp"
#include "ui/foundation/api/api_client.hpp"

namespace kelvra::ui {

class ApiAccountService final : public AccountService {
 public:
  // `api` must outlive this service.
  explicit ApiAccountService(ApiClient& api) : api_(api) {}

  void userInfo(qint64 uid, std::function<void(ServiceResult<UserProfile>)> done) override;
  void nodeList(qint64 uid, std::function<void(ServiceResult<NodeList>)> done) override;
  void cancelAccount(qint64 uid, std::function<void(ServiceResult<NoRecord>)> done) override;

 private:
  ApiClient& api_;
};

}  // namespace kelvra::ui
