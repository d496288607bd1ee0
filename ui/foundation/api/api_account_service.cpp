/*
 * Bridges the answers of the account API to the AccountService callbacks. Each method passes
 * answerLater as its API handler, which converts the ApiResult at once and posts the delivery with
 * a zero timer, so a callback does not run inside the request call that asked for it. The client
 * is the context of both the request and the timer.
 */
#include "ui/foundation/api/api_account_service.hpp"

#include "ui/foundation/api/account_api.hpp"

#include <QTimer>

#include <algorithm>
#include <climits>

namespace kelvra::ui {
namespace {

// A failure keeps only its text here; the KException kind is lost to the caller. As for the code,
// 4294967296 cut to 32 bits would be 0, but clamped it becomes 2147483647.
template <class Record, class Data>
ServiceResult<Record> serviceResult(ApiResult<Data> answer, std::function<std::optional<Record>(Data)> convert) {
  if (!answer) return std::unexpected(ServiceFailure{kExceptionText(answer.error())});
  ServiceAnswer<Record> out;
  // A code outside the int range must not wrap round to 0 (success).
  out.code = static_cast<int>(std::clamp<qint64>(answer->code, INT_MIN, INT_MAX));
  out.msg = answer->msg.value_or(QString());
  if (answer->data) out.data = convert(std::move(*answer->data));
  return out;
}

// The API handler that hands the converted answer to `done` on a later turn of the event
// loop, while the client lives.
template <class Record, class Data>
ApiHandler<Data> answerLater(ApiClient& api, std::function<void(ServiceResult<Record>)> done,
                             std::function<std::optional<Record>(Data)> convert) {
  // The QPointer covers a client deleted before the answer comes, the timer's context one deleted
  // between the answer and its delivery.
  QPointer<ApiClient> client(&api);
  return [client, done = std::move(done), convert = std::move(convert)](ApiResult<Data> answer) {
    if (!client) return;
    QTimer::singleShot(0, client.data(),
                       [done, result = serviceResult<Record, Data>(std::move(answer), convert)] { done(result); });
  };
}

template <class Record>
std::optional<Record> same(Record record) {
  return record;
}

}  // namespace

void ApiAccountService::userInfo(qint64 uid, std::function<void(ServiceResult<UserProfile>)> done) {
  ui::userInfo(api_, uid, &api_, answerLater<UserProfile, UserProfile>(api_, std::move(done), same<UserProfile>));
}

void ApiAccountService::nodeList(qint64 uid, std::function<void(ServiceResult<NodeList>)> done) {
  ui::nodeList(api_, uid, kNodeListTries, &api_,
               answerLater<NodeList, NodeList>(api_, std::move(done), same<NodeList>));
}

// NoRecord only marks that the answer carried data; without data the converter is not run and the
// record stays empty.
void ApiAccountService::cancelAccount(qint64 uid, std::function<void(ServiceResult<NoRecord>)> done) {
  ui::cancelAccount(api_, uid, &api_, answerLater<NoRecord, EmptyResult>(api_, std::move(done), [](EmptyResult) {
                      return std::optional<NoRecord>(NoRecord{});
                    }));
}

}  // namespace kelvra::ui
