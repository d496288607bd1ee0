/*
 * Turns typed calls into JSON requests to the account service. Each public function fills an
 * ordered body, names a path and a record reader, and passes them to once() or retried(), which
 * hand them to ApiClient; the answer reaches the caller through `done`. Because ordered_json keeps
 * insertion order, the order of the assignments is the order of the keys sent, so moving a line
 * changes the request. The functions keep no state between calls.
 */
#include "ui/foundation/api/account_api.hpp"

namespace kelvra::ui {

using ojson = nlohmann::ordered_json;

namespace {

// Sends a single request. The reader and the handler are needed just this once, so both are moved
// on.
template <class T>
void once(ApiClient& api, ApiMethod method, const char* path, ojson body, DataReader<T> reader, QObject* context,
          ApiHandler<T> done) {
  api.request<T>(method, QString::fromLatin1(path), body, std::move(reader), context, std::move(done));
}

// Sends a POST through withRetry(), which calls the lambda for each try and gives it a handler
// `one` for that try; `done` is for the final outcome. `api` is captured by reference and `path`
// as a bare pointer, so both must outlive the last try. The callers pass string literals as paths,
// which do.
template <class T>
void retried(ApiClient& api, int tries, const char* path, ojson body, DataReader<T> reader, QObject* context,
             ApiHandler<T> done) {
  // Every try is a new request for the host that is current at that moment.
  QPointer<QObject> guard(context);
  // The guard covers the time between tries: if the context has been deleted, guard.data() yields
  // null and not a dangling pointer.
  api.withRetry<T>(
      tries,
      [&api, path, body, reader, guard](ApiHandler<T> one) {
        // Body and reader are copied here, not moved. A move would leave nothing for the next try.
        api.request<T>(ApiMethod::Post, QString::fromLatin1(path), body, reader, guard.data(), std::move(one));
      },
      context, std::move(done));
}

// Strings enter the bodies as UTF-8, the encoding nlohmann::json expects.
ojson text(const QString& value) { return toUtf8(value); }

}  // namespace

// Callers append their own keys to this, so those follow "uid" and "device_info". Bodies that need
// another order are built by hand.
ojson baseRequest(const ApiClient& api, qint64 uid) {
  ojson body;
  body["uid"] = uid;
  body["device_info"] = deviceInfoJson(api.device());
  return body;
}

// Sends no uid: the token alone stands for the account.
void tokenLogin(ApiClient& api, const QString& token, QObject* context, ApiHandler<LoginResult> done) {
  ojson body;
  body["token"] = text(token);
  body["device_info"] = deviceInfoJson(api.device());
  retried<LoginResult>(api, kLoginTries, "/api_v2/login", body, LoginResult::read, context, std::move(done));
}

void userLogin(ApiClient& api, const QString& userName, const QString& password, QObject* context,
               ApiHandler<LoginResult> done) {
  ojson body;
  body["user_name"] = text(userName);
  body["password"] = text(password);
  body["device_info"] = deviceInfoJson(api.device());
  retried<LoginResult>(api, kLoginTries, "/api_v2/user_login", body, LoginResult::read, context, std::move(done));
}

// The channel comes from the client and not from the caller. It stands before "device_info" here
// and after it in registerDevice().
void userRegister(ApiClient& api, const QString& email, const QString& password, const QString& inviter,
                  QObject* context, ApiHandler<LoginResult> done) {
  ojson body;
  body["email"] = text(email);
  body["password"] = text(password);
  body["inviter"] = text(inviter);
  body["channel"] = text(api.channel());
  body["device_info"] = deviceInfoJson(api.device());
  retried<LoginResult>(api, kLoginTries, "/api_v2/user_regist", body, LoginResult::read, context, std::move(done));
}

// Creates an account from the device information and channel alone, with no email or password.
void registerDevice(ApiClient& api, QObject* context, ApiHandler<LoginResult> done) {
  ojson body;
  body["device_info"] = deviceInfoJson(api.device());
  body["channel"] = text(api.channel());
  retried<LoginResult>(api, kLoginTries, "/api_v2/user_create", body, LoginResult::read, context, std::move(done));
}

void userInfo(ApiClient& api, qint64 uid, QObject* context, ApiHandler<UserProfile> done) {
  once<UserProfile>(api, ApiMethod::Post, "/api_v2/user_info", baseRequest(api, uid), UserProfile::read, context,
                    std::move(done));
}

void siteSettings(ApiClient& api, qint64 uid, QObject* context, ApiHandler<SiteSettings> done) {
  once<SiteSettings>(api, ApiMethod::Post, "/api_v2/settings/site", baseRequest(api, uid), SiteSettings::read, context,
                     std::move(done));
}

// One try or fewer, including 0 and negative values, takes the single-request path; 3, for
// example, goes through withRetry(). Path, body and reader are the same in both, so a change to
// one call belongs in the other.
void nodeList(ApiClient& api, qint64 uid, int tries, QObject* context, ApiHandler<NodeList> done) {
  if (tries <= 1)
    return once<NodeList>(api, ApiMethod::Post, "/api_v2/node_list", baseRequest(api, uid), NodeList::read, context,
                          std::move(done));
  retried<NodeList>(api, tries, "/api_v2/node_list", baseRequest(api, uid), NodeList::read, context, std::move(done));
}

// Changes the name at the service only. The caller has to update its own lines state, as
// MySpecialLinePage::submitRemark() does after a success code.
void updateSpecialName(ApiClient& api, qint64 uid, qint64 specialId, const QString& nodeName, QObject* context,
                       ApiHandler<EmptyResult> done) {
  ojson body = baseRequest(api, uid);
  body["special_id"] = specialId;
  body["node_name"] = text(nodeName);
  once<EmptyResult>(api, ApiMethod::Put, "/api_v2/update_special_name", body, EmptyResult::read, context,
                    std::move(done));
}

// The path is sent letter for letter, so its spelling must stay what the service answers to. The
// count of months travels under the singular key "month".
void renewSpecialLine(ApiClient& api, qint64 uid, qint64 nodeId, qint64 months, QObject* context,
                      ApiHandler<CheckoutResult> done) {
  ojson body = baseRequest(api, uid);
  body["node_id"] = nodeId;
  body["month"] = months;
  body["platform"] = "stripe";
  once<CheckoutResult>(api, ApiMethod::Post, "/api_v2/speical_node_renew", body, CheckoutResult::read, context,
                       std::move(done));
}

void packageList(ApiClient& api, qint64 uid, QObject* context, ApiHandler<PackageList> done) {
  once<PackageList>(api, ApiMethod::Post, "/api_v2/package_list", baseRequest(api, uid), PackageList::read, context,
                    std::move(done));
}

// The goods describe themselves through toJson(). The answer has the same record type as a line
// renewal, so both can share the steps that follow.
void checkout(ApiClient& api, qint64 uid, const GoodsInfo& goods, QObject* context, ApiHandler<CheckoutResult> done) {
  ojson body = baseRequest(api, uid);
  body["goods_info"] = goods.toJson();
  body["platform"] = "stripe";
  once<CheckoutResult>(api, ApiMethod::Post, "/api_v2/checkout", body, CheckoutResult::read, context, std::move(done));
}

void orderInfo(ApiClient& api, qint64 uid, const QString& oid, QObject* context, ApiHandler<OrderStatus> done) {
  ojson body = baseRequest(api, uid);
  body["oid"] = text(oid);
  // Assigning nullptr keeps the key and sends a JSON null; leaving the line out would drop the key
  // from the body.
  body["platform_order"] = nullptr;
  once<OrderStatus>(api, ApiMethod::Post, "/api_v2/order_info", body, OrderStatus::read, context, std::move(done));
}

// Built by hand because "id" goes before "uid", an order baseRequest() cannot give. The answer is
// read as a user profile.
void redeemCoupon(ApiClient& api, qint64 couponId, qint64 uid, QObject* context, ApiHandler<UserProfile> done) {
  ojson body;
  body["id"] = couponId;
  body["uid"] = uid;
  body["device_info"] = deviceInfoJson(api.device());
  once<UserProfile>(api, ApiMethod::Put, "/api_v2/coupons", body, UserProfile::read, context, std::move(done));
}

// answerList() makes a reader for the whole list out of the reader for one Coupon; the other list
// calls use the same pattern.
void couponList(ApiClient& api, qint64 uid, QObject* context, ApiHandler<QList<Coupon>> done) {
  once<QList<Coupon>>(api, ApiMethod::Post, "/api_v2/coupons_list", baseRequest(api, uid),
                      answerList<Coupon>(Coupon::read), context, std::move(done));
}

void orderList(ApiClient& api, qint64 uid, QObject* context, ApiHandler<QList<OrderRecord>> done) {
  once<QList<OrderRecord>>(api, ApiMethod::Post, "/api_v2/order_list", baseRequest(api, uid),
                           answerList<OrderRecord>(OrderRecord::read), context, std::move(done));
}

// "device_info" goes last here, after the account fields, so baseRequest() does not fit.
void bindEmail(ApiClient& api, qint64 uid, const QString& email, const QString& password, const QString& inviter,
               QObject* context, ApiHandler<UserProfile> done) {
  ojson body;
  body["uid"] = uid;
  body["email"] = text(email);
  body["password"] = text(password);
  body["inviter"] = text(inviter);
  body["device_info"] = deviceInfoJson(api.device());
  once<UserProfile>(api, ApiMethod::Post, "/api_v2/user_bind_email", body, UserProfile::read, context, std::move(done));
}

// The answer is read as an EmptyResult, so the caller learns the outcome from the code and has to
// update any email it holds itself.
void changeEmail(ApiClient& api, qint64 uid, const QString& email, QObject* context, ApiHandler<EmptyResult> done) {
  ojson body = baseRequest(api, uid);
  body["email"] = text(email);
  once<EmptyResult>(api, ApiMethod::Put, "/api_v2/user_email", body, EmptyResult::read, context, std::move(done));
}

void changeNickName(ApiClient& api, qint64 uid, const QString& nickName, QObject* context,
                    ApiHandler<EmptyResult> done) {
  ojson body = baseRequest(api, uid);
  body["nick_name"] = text(nickName);
  once<EmptyResult>(api, ApiMethod::Put, "/api_v2/nick_name", body, EmptyResult::read, context, std::move(done));
}

// Unlike the email and nickname changes, this one reads a user profile from the answer.
void changePassword(ApiClient& api, qint64 uid, const QString& password, QObject* context,
                    ApiHandler<UserProfile> done) {
  ojson body = baseRequest(api, uid);
  body["password"] = text(password);
  once<UserProfile>(api, ApiMethod::Put, "/api_v2/user_password", body, UserProfile::read, context, std::move(done));
}

// The form is nested whole under "work_order"; its own toJson() decides the keys inside.
void createTicket(ApiClient& api, qint64 uid, const TicketForm& form, QObject* context,
                  ApiHandler<TicketCreated> done) {
  ojson body = baseRequest(api, uid);
  body["work_order"] = form.toJson();
  once<TicketCreated>(api, ApiMethod::Post, "/api_v2/create_ticket", body, TicketCreated::read, context,
                      std::move(done));
}

namespace {
// Shared by replyTicket() and closeTicket(), which differ only in the message and the status they
// put into the update.
void updateTicket(ApiClient& api, qint64 uid, TicketUpdate update, QObject* context, ApiHandler<EmptyResult> done) {
  ojson body = baseRequest(api, uid);
  body["update_work"] = update.toJson();
  once<EmptyResult>(api, ApiMethod::Put, "/api_v2/update_order", body, EmptyResult::read, context, std::move(done));
}
}  // namespace

// The parameter `text` hides the helper text() in this function. The message goes into the update
// as a QString and becomes JSON in TicketUpdate::toJson(). A reply sets the status "Waiting".
void replyTicket(ApiClient& api, qint64 uid, qint64 ticketId, const QString& text, QObject* context,
                 ApiHandler<EmptyResult> done) {
  updateTicket(api, uid, {ticketId, text, QStringLiteral("Waiting")}, context, std::move(done));
}

// Closing is an update too: it sends the fixed message "Close" with the status "Closed".
void closeTicket(ApiClient& api, qint64 uid, qint64 ticketId, QObject* context, ApiHandler<EmptyResult> done) {
  updateTicket(api, uid, {ticketId, QStringLiteral("Close"), QStringLiteral("Closed")}, context, std::move(done));
}

void ticketMessages(ApiClient& api, qint64 uid, qint64 ticketId, QObject* context,
                    ApiHandler<QList<TicketMessage>> done) {
  ojson body = baseRequest(api, uid);
  // The ticket's id is called "wid" for this endpoint but "id" in ticketInfo(); the two keys are
  // not interchangeable.
  body["wid"] = ticketId;
  once<QList<TicketMessage>>(api, ApiMethod::Post, "/api_v2/order_message", body,
                             answerList<TicketMessage>(TicketMessage::read), context, std::move(done));
}

void ticketList(ApiClient& api, qint64 uid, QObject* context, ApiHandler<QList<Ticket>> done) {
  once<QList<Ticket>>(api, ApiMethod::Post, "/api_v2/list_order", baseRequest(api, uid),
                      answerList<Ticket>(Ticket::read), context, std::move(done));
}

void ticketInfo(ApiClient& api, qint64 uid, qint64 ticketId, QObject* context, ApiHandler<TicketDetail> done) {
  ojson body = baseRequest(api, uid);
  body["id"] = ticketId;
  once<TicketDetail>(api, ApiMethod::Post, "/api_v2/info_order", body, TicketDetail::read, context, std::move(done));
}

// Sent once with no further confirmation in the body, so any question to the user has to come
// before this call.
void cancelAccount(ApiClient& api, qint64 uid, QObject* context, ApiHandler<EmptyResult> done) {
  once<EmptyResult>(api, ApiMethod::Post, "/api_v2/account_cancle", baseRequest(api, uid), EmptyResult::read, context,
                    std::move(done));
}

// The uid is the whole query: no period or page is sent with it.
void agentDetail(ApiClient& api, qint64 uid, QObject* context, ApiHandler<AgentReport> done) {
  once<AgentReport>(api, ApiMethod::Post, "/api_v2/agent_detail", baseRequest(api, uid), AgentReport::read, context,
                    std::move(done));
}

}  // namespace kelvra::ui
