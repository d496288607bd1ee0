// One operation per account-service endpoint. Each builds its body (keys in the order the
// service expects; "uid" and "device_info" first where the body has them), sends it to
// the current host and reads the answer's data as its record. The login and registration
// calls run under withRetry with 10 tries; nodeList takes its tries; the others are sent
// once. Callers switch on the answer's code (the codes in `accountcodes`).
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "ui/foundation/api/account_records.hpp"
#include "ui/foundation/api/agent_report.hpp"
#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/api/node_list.hpp"
#include "ui/foundation/api/site_settings.hpp"
#include "ui/foundation/api/store_records.hpp"
#include "ui/foundation/api/ticket_records.hpp"

namespace kelvra::ui {

// Answer codes that callers test.
namespace accountcodes {
// Test that there is an answer before reading its code. MySpecialLinePage, for example, checks
// `answer && answer->code == kSuccess`, and the data as well before using it.
inline constexpr qint64 kSuccess = 0;
// From here on the codes stand for refusals or special cases. They are the service's numbers,
// compared for equality, so they cannot be renumbered on this side alone.
inline constexpr qint64 kExistingAccount = 201;
inline constexpr qint64 kDeviceRegistered = 1005;
inline constexpr qint64 kTokenInvalid = 1006;
inline constexpr qint64 kWrongPasswordOrAssets = 1008;
inline constexpr qint64 kEmailInUse = 1010;
inline constexpr qint64 kDeviceLimit = 1018;
inline constexpr qint64 kAccountLimit = 1023;
inline constexpr qint64 kInviterWrong = 1024;
inline constexpr qint64 kCouponExpired = 1026;
inline constexpr qint64 kUseLimit = 1027;
inline constexpr qint64 kVersionTooOld = 1035;
}  // namespace accountcodes

// Passed to withRetry() by tokenLogin(), userLogin(), userRegister() and registerDevice().
inline constexpr int kLoginTries = 10;
// For callers to pass as `tries` to nodeList(), which applies no default of its own.
inline constexpr int kNodeListTries = 3;

// {"uid", "device_info"}: the start of most bodies.
nlohmann::ordered_json baseRequest(const ApiClient& api, qint64 uid);

// All operations return at once with no value; the result comes through `done`, and `context` is
// the QObject the request is made for.
void tokenLogin(ApiClient& api, const QString& token, QObject* context, ApiHandler<LoginResult> done);
void userLogin(ApiClient& api, const QString& userName, const QString& password, QObject* context,
               ApiHandler<LoginResult> done);
void userRegister(ApiClient& api, const QString& email, const QString& password, const QString& inviter,
                  QObject* context, ApiHandler<LoginResult> done);
void registerDevice(ApiClient& api, QObject* context, ApiHandler<LoginResult> done);
void userInfo(ApiClient& api, qint64 uid, QObject* context, ApiHandler<UserProfile> done);
void siteSettings(ApiClient& api, qint64 uid, QObject* context, ApiHandler<SiteSettings> done);
// A `tries` of 1 or less sends one plain request. The page's reload after a payment uses 1.
void nodeList(ApiClient& api, qint64 uid, int tries, QObject* context, ApiHandler<NodeList> done);
// `uid` and `specialId` have the same type, so swapping them compiles without a warning; the same
// holds for the other calls that take two or more ids.
void updateSpecialName(ApiClient& api, qint64 uid, qint64 specialId, const QString& nodeName, QObject* context,
                       ApiHandler<EmptyResult> done);
void renewSpecialLine(ApiClient& api, qint64 uid, qint64 nodeId, qint64 months, QObject* context,
                      ApiHandler<CheckoutResult> done);
void packageList(ApiClient& api, qint64 uid, QObject* context, ApiHandler<PackageList> done);
void checkout(ApiClient& api, qint64 uid, const GoodsInfo& goods, QObject* context, ApiHandler<CheckoutResult> done);
void orderInfo(ApiClient& api, qint64 uid, const QString& oid, QObject* context, ApiHandler<OrderStatus> done);
// Takes the coupon's id before the uid, the reverse of the other operations here. Both are qint64,
// so the compiler will not catch a mix-up.
void redeemCoupon(ApiClient& api, qint64 couponId, qint64 uid, QObject* context, ApiHandler<UserProfile> done);
void couponList(ApiClient& api, qint64 uid, QObject* context, ApiHandler<QList<Coupon>> done);
void orderList(ApiClient& api, qint64 uid, QObject* context, ApiHandler<QList<OrderRecord>> done);
// The uid is that of an existing account, which gains an email and a password; userRegister()
// takes no uid.
void bindEmail(ApiClient& api, qint64 uid, const QString& email, const QString& password, const QString& inviter,
               QObject* context, ApiHandler<UserProfile> done);
void changeEmail(ApiClient& api, qint64 uid, const QString& email, QObject* context, ApiHandler<EmptyResult> done);
void changeNickName(ApiClient& api, qint64 uid, const QString& nickName, QObject* context,
                    ApiHandler<EmptyResult> done);
void changePassword(ApiClient& api, qint64 uid, const QString& password, QObject* context,
                    ApiHandler<UserProfile> done);
void createTicket(ApiClient& api, qint64 uid, const TicketForm& form, QObject* context, ApiHandler<TicketCreated> done);
// Besides adding the message, a reply sets the ticket's status to "Waiting".
void replyTicket(ApiClient& api, qint64 uid, qint64 ticketId, const QString& text, QObject* context,
                 ApiHandler<EmptyResult> done);
// Goes to the same endpoint as replyTicket(), with a fixed message and status.
void closeTicket(ApiClient& api, qint64 uid, qint64 ticketId, QObject* context, ApiHandler<EmptyResult> done);
void ticketMessages(ApiClient& api, qint64 uid, qint64 ticketId, QObject* context,
                    ApiHandler<QList<TicketMessage>> done);
void ticketList(ApiClient& api, qint64 uid, QObject* context, ApiHandler<QList<Ticket>> done);
// Reads one ticket as a TicketDetail, where ticketList() gives Ticket records and ticketMessages()
// the messages.
void ticketInfo(ApiClient& api, qint64 uid, qint64 ticketId, QObject* context, ApiHandler<TicketDetail> done);
void cancelAccount(ApiClient& api, qint64 uid, QObject* context, ApiHandler<EmptyResult> done);
void agentDetail(ApiClient& api, qint64 uid, QObject* context, ApiHandler<AgentReport> done);

}  // namespace kelvra::ui
