// The account-service requests the shared states and the shell make. The account API
// module provides the implementation over its client (userInfo with one try, nodeList
// through withRetry with 3 tries, cancelAccount with one try); tests give a scripted one.
#pragma once

#include "ui/foundation/api/account_records.hpp"
#include "ui/foundation/api/node_list.hpp"

#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace kelvra::ui {

// The envelope of an answer: its code, its message and its record when it has one.
template <class Record>
struct ServiceAnswer {
  int code = 0;
  QString msg;
  std::optional<Record> data;
};

// The request did not get an answer (network failure after every try, a bad answer).
struct ServiceFailure {
  QString message;
};

template <class Record>
using ServiceResult = std::expected<ServiceAnswer<Record>, ServiceFailure>;

struct NoRecord {};

class AccountService {
 public:
  virtual ~AccountService() = default;
  // Each `done` runs once, later, on the event loop.
  virtual void userInfo(qint64 uid, std::function<void(ServiceResult<UserProfile>)> done) = 0;
  virtual void nodeList(qint64 uid, std::function<void(ServiceResult<NodeList>)> done) = 0;
  virtual void cancelAccount(qint64 uid, std::function<void(ServiceResult<NoRecord>)> done) = 0;
};

}  // namespace kelvra::ui
