// Every endpoint against the test account service's demo account: path, method and body
// keys in order as the service logged them, and the answer read into its record; the
// records' strict reading and defaults; the order watch; the device record.
#include <QTest>

#include "tests/ui/api/api_fixture.hpp"
#include "tests/ui/support/recording_bridge.hpp"
#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/api/order_status_watch.hpp"
#include "ui/foundation/bridge/device_loader.hpp"

using namespace kelvra::ui;
using namespace kelvra::ui::test;
using kelvra::test::ScriptedAnswer;

namespace {

// The uid passed to the calls that take one. tokenLogin, userLogin, userRegister and
// registerDevice take none, so their key lists leave uid out.
constexpr qint64 kUid = 10001;
// The two keys many bodies open with, in this order. Rows that place them differently, such as
// redeemCoupon with id first or bindEmail with device_info last, spell out their whole list,
// because the comparison counts order as well as presence.
const QStringList kBase{"uid", "device_info"};
const QStringList kDeviceKeys{"did", "host", "version", "app_version", "app_sign", "platform"};

// Sends one call and answers whether it came back with code 0 and a record.
using Call = std::function<void(ApiClient&, std::function<void(bool)>)>;

// Adapts a typed API answer to the plain bool of Call, so that rows with different record types
// fit one table. T stands only in the return type and cannot be deduced, so each row names its
// record.
template <class T>
std::function<void(ApiResult<T>)> okWhenData(std::function<void(bool)> done) {
  // done is captured by copy because the answer can arrive after okWhenData has returned. The
  // checks run left to right: a failed call has no code to read and must stop at the first one.
  return [done](ApiResult<T> result) { done(result && result->code == 0 && result->data.has_value()); };
}

// One table row: what the caller invokes and what the server must then have logged. Rows fill the
// members by position, so a new member has to go at the end or every row shifts.
struct Endpoint {
  const char* name;
  const char* method;
  const char* path;
  // The top-level body keys in the order they must be written; a missing, extra or moved key fails
  // the row.
  QStringList keys;
  const char* nestedKey = nullptr;  // a member object whose keys are checked too
  // Read only when nestedKey is set; rows with a null nestedKey leave it empty.
  QStringList nestedKeys{};
  // Starts the request on the given client and reports true when the answer is the one this row
  // expects.
  Call call;
};

// Builds the rows afresh on each call. They run from top to bottom against one server, and only
// the request log is cleared between them, so what one call changes in the demo account is still
// there for the next: mind that when moving or adding a row.
std::vector<Endpoint> endpoints() {
  return {
      {"tokenLogin",
       "POST",
       "/api_v2/login",
       {"token", "device_info"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { tokenLogin(a, "demo-token", nullptr, okWhenData<LoginResult>(d)); }},
      {"userLogin",
       "POST",
       "/api_v2/user_login",
       {"user_name", "password", "device_info"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { userLogin(a, "demo@kelvra.test", "demo2026", nullptr, okWhenData<LoginResult>(d)); }},
      {"userRegister",
       "POST",
       "/api_v2/user_regist",
       {"email", "password", "inviter", "channel", "device_info"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { userRegister(a, "new@kelvra.test", "pw", "", nullptr, okWhenData<LoginResult>(d)); }},
      {"registerDevice",
       "POST",
       "/api_v2/user_create",
       {"device_info", "channel"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { registerDevice(a, nullptr, okWhenData<LoginResult>(d)); }},
      {"userInfo",
       "POST",
       "/api_v2/user_info",
       kBase,
       nullptr,
       {},
       [](ApiClient& a, auto d) { userInfo(a, kUid, nullptr, okWhenData<UserProfile>(d)); }},
      {"siteSettings",
       "POST",
       "/api_v2/settings/site",
       kBase,
       nullptr,
       {},
       [](ApiClient& a, auto d) { siteSettings(a, kUid, nullptr, okWhenData<SiteSettings>(d)); }},
      {"nodeList",
       "POST",
       "/api_v2/node_list",
       kBase,
       nullptr,
       {},
       [](ApiClient& a, auto d) { nodeList(a, kUid, kNodeListTries, nullptr, okWhenData<NodeList>(d)); }},
      {"updateSpecialName",
       "PUT",
       "/api_v2/update_special_name",
       kBase + QStringList{"special_id", "node_name"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { updateSpecialName(a, kUid, 501, "Mine", nullptr, okWhenData<EmptyResult>(d)); }},
      {"renewSpecialLine",
       "POST",
       "/api_v2/speical_node_renew",
       kBase + QStringList{"node_id", "month", "platform"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { renewSpecialLine(a, kUid, 501, 3, nullptr, okWhenData<CheckoutResult>(d)); }},
      {"packageList",
       "POST",
       "/api_v2/package_list",
       kBase,
       nullptr,
       {},
       [](ApiClient& a, auto d) { packageList(a, kUid, nullptr, okWhenData<PackageList>(d)); }},
      {"checkout",
       "POST",
       "/api_v2/checkout",
       kBase + QStringList{"goods_info", "platform"},
       "goods_info",
       {"gid", "price", "name", "count", "tag"},
       [](ApiClient& a, auto d) {
         // The goods travel as one nested object, so top-level keys alone would not show a wrong
         // field; the five values here stand against the five nested keys above.
         checkout(a, kUid, {11, 1990, "VIP month", 1, "vip_month"}, nullptr, okWhenData<CheckoutResult>(d));
       }},
      {"orderInfo",
       "POST",
       "/api_v2/order_info",
       kBase + QStringList{"oid", "platform_order"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { orderInfo(a, kUid, "O1000", nullptr, okWhenData<OrderStatus>(d)); }},
      {"redeemCoupon",
       "PUT",
       "/api_v2/coupons",
       {"id", "uid", "device_info"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { redeemCoupon(a, 1, kUid, nullptr, okWhenData<UserProfile>(d)); }},
      {"couponList",
       "POST",
       "/api_v2/coupons_list",
       kBase,
       nullptr,
       {},
       [](ApiClient& a, auto d) { couponList(a, kUid, nullptr, okWhenData<QList<Coupon>>(d)); }},
      {"orderList",
       "POST",
       "/api_v2/order_list",
       kBase,
       nullptr,
       {},
       [](ApiClient& a, auto d) { orderList(a, kUid, nullptr, okWhenData<QList<OrderRecord>>(d)); }},
      {"bindEmail",
       "POST",
       "/api_v2/user_bind_email",
       {"uid", "email", "password", "inviter", "device_info"},
       nullptr,
       {},
       [](ApiClient& a, auto d) {
         // All the texts are filled in here, while userRegister above passes an empty one and
         // still has to send every key: an empty value does not drop its key.
         bindEmail(a, kUid, "bound@kelvra.test", "pw", "KELVRA1", nullptr, okWhenData<UserProfile>(d));
       }},
      {"changeEmail",
       "PUT",
       "/api_v2/user_email",
       kBase + QStringList{"email"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { changeEmail(a, kUid, "other@kelvra.test", nullptr, okWhenData<EmptyResult>(d)); }},
      {"changeNickName",
       "PUT",
       "/api_v2/nick_name",
       kBase + QStringList{"nick_name"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { changeNickName(a, kUid, "Nick", nullptr, okWhenData<EmptyResult>(d)); }},
      {"changePassword",
       "PUT",
       "/api_v2/user_password",
       kBase + QStringList{"password"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { changePassword(a, kUid, "pw2", nullptr, okWhenData<UserProfile>(d)); }},
      {"createTicket",
       "POST",
       "/api_v2/create_ticket",
       kBase + QStringList{"work_order"},
       "work_order",
       {"title", "form_data", "email", "photo"},
       [](ApiClient& a, auto d) {
         // Three values are given but four nested keys are expected, so the member left at its
         // default must still be written.
         createTicket(a, kUid, {"Title", "Text", ""}, nullptr, okWhenData<TicketCreated>(d));
       }},
      {"replyTicket",
       "PUT",
       "/api_v2/update_order",
       kBase + QStringList{"update_work"},
       "update_work",
       {"id", "form_data", "status"},
       [](ApiClient& a, auto d) { replyTicket(a, kUid, 1, "More", nullptr, okWhenData<EmptyResult>(d)); }},
      {"closeTicket",
       "PUT",
       "/api_v2/update_order",
       kBase + QStringList{"update_work"},
       "update_work",
       {"id", "form_data", "status"},
       [](ApiClient& a, auto d) { closeTicket(a, kUid, 1, nullptr, okWhenData<EmptyResult>(d)); }},
      {"ticketMessages",
       "POST",
       "/api_v2/order_message",
       kBase + QStringList{"wid"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { ticketMessages(a, kUid, 1, nullptr, okWhenData<QList<TicketMessage>>(d)); }},
      {"ticketList",
       "POST",
       "/api_v2/list_order",
       kBase,
       nullptr,
       {},
       [](ApiClient& a, auto d) { ticketList(a, kUid, nullptr, okWhenData<QList<Ticket>>(d)); }},
      {"ticketInfo",
       "POST",
       "/api_v2/info_order",
       kBase + QStringList{"id"},
       nullptr,
       {},
       [](ApiClient& a, auto d) { ticketInfo(a, kUid, 1, nullptr, okWhenData<TicketDetail>(d)); }},
      {"cancelAccount",
       "POST",
       "/api_v2/account_cancle",
       kBase,
       nullptr,
       {},
       [](ApiClient& a, auto d) {
         // The one row whose right answer is a refusal: the call itself succeeds, but the service
         // answers code 1008 with no data. okWhenData would report that as false, so the row has
         // its own check.
         cancelAccount(a, kUid, nullptr, [d](ApiResult<EmptyResult> r) { d(r && r->code == 1008 && !r->data); });
       }},
      {"agentDetail",
       "POST",
       "/api_v2/agent_detail",
       kBase,
       nullptr,
       {},
       [](ApiClient& a, auto d) { agentDetail(a, kUid, nullptr, okWhenData<AgentReport>(d)); }},
  };
}

template <class T>
ReadResult<T> readText(const char* text, const DataReader<T>& reader) {
  return reader(nlohmann::json::parse(text));
}

// Turns a read result into text for the table: "ok" or the failure's exception text. The error is
// touched only on failure, since a successful result has none to read.
QString outcome(const auto& result) { return result ? QStringLiteral("ok") : kExceptionText(result.error()); }

}  // namespace

// The tests share one fixture and so one server, whose request log and demo options outlive a
// single test. A test that counts requests therefore clears the log first, and the order watch
// tests that depend on order_paid_after set it themselves.
class AccountApiTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs once before the other tests, which use servers[0] without a check. When a QVERIFY fails
  // here, QtTest skips them, so none runs without its server.
  void initTestCase() {
    fixture_ = std::make_unique<ApiFixture>();
    QVERIFY(fixture_->pki.ok());
    fixture_->addServer();
  }

  // For each row it clears the log, sends the call, waits for the answer, then compares the logged
  // request with the row. The answer is judged first, so a refused call is reported by name before
  // any detail of its body.
  void everyEndpointSendsItsPathMethodAndKeys() {
    auto& server = *fixture_->servers[0];
    auto api = fixture_->client(ApiFixture::host(server));
    for (const auto& endpoint : endpoints()) {
      // With an empty log, one entry afterwards proves that this call sent exactly one request.
      // That holds for nodeList too, which may try several times but has no reason to after a
      // success.
      server.clear_requests();
      std::optional<bool> good;
      QEventLoop loop;
      endpoint.call(*api, [&](bool ok) {
        good = ok;
        loop.quit();
      });
      // The callback may already have run inside call(). A quit() before exec() has no effect, so
      // entering the loop then would wait for an answer that has already come and gone.
      if (!good) loop.exec();
      // The endpoint name is the failure message, because all rows share this line and the line
      // number alone would not tell which one failed.
      QVERIFY2(good && *good, endpoint.name);
      const auto log = server.requests();
      QVERIFY2(log.size() == 1, endpoint.name);
      QCOMPARE(QString::fromStdString(log[0].method), QString(endpoint.method));
      QCOMPARE(QString::fromStdString(log[0].target), QString(endpoint.path));
      // ordered_json keeps the keys as they stood in the text, where plain json would sort them
      // and hide a wrong order. A request without a plain body parses as JSON null, so the
      // comparison fails instead of reading an empty optional.
      const auto body = nlohmann::ordered_json::parse(log[0].plain.value_or("null"));
      QCOMPARE(keysOf(body), endpoint.keys);
      QCOMPARE(keysOf(body["device_info"]), kDeviceKeys);
      // For checkout and the three ticket calls that send an object, the inner keys are compared
      // in order as well.
      if (endpoint.nestedKey) QCOMPARE(keysOf(body[endpoint.nestedKey]), endpoint.nestedKeys);
    }
  }

  // Looks at values the caller never passes, such as the closing text and the channel. The three
  // calls are sent one after another, so log entries 0, 1 and 2 match them in order.
  void bodiesCarryTheirFixedValues() {
    auto& server = *fixture_->servers[0];
    auto api = fixture_->client(ApiFixture::host(server));
    server.clear_requests();
    // Runs one call to its end before the next starts, which fixes the order of the log. The
    // outcome flag is dropped, since this test judges only what was sent.
    auto wait = [&](auto start) {
      bool done = false;
      start([&](bool) { done = true; });
      QTRY_VERIFY(done);
    };
    wait([&](auto d) { closeTicket(*api, kUid, 2, nullptr, okWhenData<EmptyResult>(d)); });
    wait([&](auto d) { orderInfo(*api, kUid, "O1000", nullptr, okWhenData<OrderStatus>(d)); });
    wait([&](auto d) { registerDevice(*api, nullptr, okWhenData<LoginResult>(d)); });
    const auto log = server.requests();
    QCOMPARE(log.size(), std::size_t{3});
    // The caller gives only the id 2; the text "Close" and the status "Closed" come from
    // closeTicket itself. The raw text is searched, so spacing and key order count too.
    QCOMPARE(QString::fromStdString(*log[0].plain)
                 .contains(R"("update_work":{"id":2,"form_data":"Close","status":"Closed"})"),
             true);
    // platform_order was not given and must still be sent, as null. endsWith also shows that both
    // keys come after uid and device_info.
    QCOMPARE(QString::fromStdString(*log[1].plain).endsWith(R"("oid":"O1000","platform_order":null})"), true);
    QCOMPARE(QString::fromStdString(*log[2].plain).endsWith(R"("channel":"OFFICIAL"})"), true);
    // Compares the whole body, which ties down the device values as well as their keys: host
    // carries its "|0" suffix and platform is the short "win", not the enum's full name.
    QCOMPARE(QString::fromStdString(*log[2].plain),
             QString(R"({"device_info":{"did":"did-test","host":"pc|0","version":"12.0","app_version":"1.0.0",)"
                     R"("app_sign":"sign","platform":"win"},"channel":"OFFICIAL"})"));
  }

  // A login answer brings the certificate pins of the service: here one, equal to the MD5 of the
  // certificate the test server presents. A refused token must bring no record at all.
  void loginAnswersCarryTheServicePins() {
    auto& server = *fixture_->servers[0];
    auto api = fixture_->client(ApiFixture::host(server));
    auto result =
        awaitCall<LoginResult>([&](ApiHandler<LoginResult> d) { tokenLogin(*api, "demo-token", nullptr, d); });
    // Three separate questions in a needed order: did an answer come, did the call succeed, and is
    // there a record. Each one guards the dereference in the next.
    QVERIFY(result && *result && (*result)->data);
    QCOMPARE((*result)->data->finger, QStringList{QString::fromStdString(server.certificate_md5())});
    auto refused = awaitCall<LoginResult>([&](ApiHandler<LoginResult> d) { tokenLogin(*api, "stale", nullptr, d); });
    // A refused token is still a successful call: the service's code arrives in the envelope, and
    // only data is missing.
    QVERIFY(refused && *refused);
    QCOMPARE((*refused)->code, accountcodes::kTokenInvalid);
    QVERIFY(!(*refused)->data);
  }

  // Each row holds a record name, its JSON and the exact text recordReading must produce. The
  // digests are compared whole, so an empty default shows as a blank: "acl  dns" has two spaces
  // because the acl texts are empty, and "feature " ends in one.
  void recordReading_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");  // failure kind, or "ok" plus a digest of the defaults
    // A complete valid profile. The rows below copy it and change a single piece, so a failure can
    // come only from that piece.
    const QByteArray profile =
        R"({"uid":1,"user_name":"u","nick_name":"n","email":"","inviter":"i","token":"t","role":3,"time":1,"flow":2,"pflow":3,"agent":true,"money":5})";
    QTest::newRow("profile") << "UserProfile" << profile << "ok";
    QTest::newRow("profile without money")
        << "UserProfile" << QByteArray(profile).replace(R"(,"money":5)", "") << "KException.unknownErr";
    // Numbers are not converted from text: uid "1" fails although 1 is accepted.
    QTest::newRow("profile with text uid")
        << "UserProfile" << QByteArray(profile).replace(R"("uid":1)", R"("uid":"1")") << "KException.unknownErr";
    // A fraction in a whole-number field fails instead of being rounded, so 2.5 becomes neither 2
    // nor 3.
    QTest::newRow("profile with fraction")
        << "UserProfile" << QByteArray(profile).replace(R"("flow":2)", R"("flow":2.5)") << "KException.unknownErr";
    QTest::newRow("profile with number agent")
        << "UserProfile" << QByteArray(profile).replace(R"("agent":true)", R"("agent":1)") << "KException.unknownErr";
    QTest::newRow("profile not an object") << "UserProfile" << QByteArray("[1]") << "KException.unknownErr";
    // finger may be absent and gives an empty list, while secret and user_info below are required.
    // The + joins the pieces before << adds them, so the row gets one JSON text.
    QTest::newRow("login without finger")
        << "LoginResult" << R"({"version":"1","secret":"s","user_info":)" + profile + "}" << "ok pins 0";
    QTest::newRow("login with finger") << "LoginResult"
                                       << R"({"version":"1","secret":"s","finger":["ab",7],"user_info":)" + profile +
                                              "}"
                                       << "ok pins 1";  // a pin is a text: 7 is none
    QTest::newRow("login without secret")
        << "LoginResult" << R"({"version":"1","user_info":)" + profile + "}" << "KException.unknownErr";
    // null does not count as a profile, unlike the null lists further down, which read as empty.
    QTest::newRow("login with null user")
        << "LoginResult" << QByteArray(R"({"version":"1","secret":"s","user_info":null})") << "KException.unknownErr";
    // Only sys is given, so everything after "ok" is a default: ios_pay is on, notice and risk are
    // off, there is no version and no backup, and the secure DNS entry is filled in.
    QTest::newRow("site settings, sys only")
        << "SiteSettings" << QByteArray(R"({"sys":{"email":"e","telegram":"t","web_side":"w"}})")
        << "ok ios_pay 1 notice 0 risk 0 version 0 backup 0 acl  dns doh://223.5.5.5:443#dns.alidns.com";
    QTest::newRow("site settings, no sys")
        << "SiteSettings"
        << QByteArray(R"({"control":{"special_node_null_notice":true,"ios_pay":false,"risk_notify":true}})")
        << "KException.unknownErr";
    // One bad entry in backup fails the whole record. The finger list above is more lenient and
    // only leaves the bad entry out.
    QTest::newRow("site settings, bad backup")
        << "SiteSettings" << QByteArray(R"({"sys":{"email":"e","telegram":"t","web_side":"w"},"backup":[1]})")
        << "KException.unknownErr";
    // With special_node and quick_node absent, the special list is empty and quick is -1. The
    // feature text "A,B" is split at the comma, and the digest joins the parts with a bar.
    QTest::newRow("node list, shared only")
        << "NodeList"
        << QByteArray(
               R"({"share_node":[{"id":1,"node_name":"a","country":"JP","nodetype":"s","link":"ss-x","bandwidth":1,"bear":2,"feature":"A,B"}]})")
        << "ok shared 1 special 0 quick -1 feature A|B";
    // A null special_node reads the same as an absent one. For the empty feature text the digest
    // ends in nothing, which fits both an empty list and a list with one empty text.
    QTest::newRow("node list, null special, empty feature")
        << "NodeList"
        << QByteArray(
               R"({"share_node":[{"id":1,"node_name":"a","country":"JP","nodetype":"s","link":"ss-x","bandwidth":1,"bear":2,"feature":""}],"special_node":null,"quick_node":1})")
        << "ok shared 1 special 0 quick 1 feature ";
    // Absent gives -1, but present with the wrong type is an error: a default never covers up a
    // bad value.
    QTest::newRow("node list, text quick node")
        << "NodeList" << QByteArray(R"({"share_node":[],"quick_node":"1"})") << "KException.unknownErr";
    QTest::newRow("node list, no shared")
        << "NodeList" << QByteArray(R"({"special_node":[]})") << "KException.unknownErr";
    // addr and node_name may be null and become empty texts, which leaves two spaces after "addr"
    // and one at the end.
    QTest::newRow("special line, null addr and name")
        << "NodeList"
        << QByteArray(
               R"({"share_node":[],"special_node":[{"id":5,"package_name":"p","country":"SG","addr":null,"bandwidth":1,"link":"ss-y","remain":3,"status":1,"node_name":null}]})")
        << "ok shared 0 special 1 quick -1 addr  name ";
    // All three package lists are optional, so even an empty object is a valid answer; the next
    // rows show that the items inside are still read strictly.
    QTest::newRow("packages, lists absent") << "PackageList" << QByteArray("{}") << "ok 0 0 0";
    QTest::newRow("packages, bad item")
        << "PackageList" << QByteArray(R"({"flow_info":[{"flow":1,"id":2,"package_name":"x","price":"3","tag":"t"}]})")
        << "KException.unknownErr";
    QTest::newRow("vip package without tag")
        << "PackageList"
        << QByteArray(
               R"({"vip_info":[{"id":1,"package_name":"v","node_count":1,"device_limit":1,"period":30,"flow":1,"price":1}]})")
        << "KException.unknownErr";
    QTest::newRow("special package, fraction stock")
        << "PackageList"
        << QByteArray(
               R"({"special_info":[{"id":1,"package_name":"s","country":"SG","bandwidth":1,"flow":1,"price":1,"stock":1.5,"device_limit":1,"tag":"t"}]})")
        << "KException.unknownErr";
    QTest::newRow("packages, null lists")
        << "PackageList"
        << QByteArray(
               R"({"vip_info":null,"flow_info":null,"special_info":[{"id":1,"package_name":"s","country":"SG","bandwidth":1,"flow":1,"price":1,"stock":2,"device_limit":1,"tag":"t"}]})")
        << "ok 0 0 1";
    QTest::newRow("tickets, text id")
        << "Tickets" << QByteArray(R"([{"id":"1","created_at":"c","title":"t","form_data":"f","status":"s"}])")
        << "KException.unknownErr";
    // When the answer itself is no list, it reads as an empty one, here for null and in the
    // coupons row for an object. A list with a bad item, as in the row above, is a failure.
    QTest::newRow("tickets, not a list") << "Tickets" << QByteArray("null") << "ok 0";
    // A null referer and an absent one both become an empty text; oid has no such default and
    // fails when missing.
    QTest::newRow("checkout with null referer")
        << "CheckoutResult" << QByteArray(R"({"param":"cA==","oid":"O1","platform":"stripe","referer":null})")
        << "ok referer ";
    QTest::newRow("checkout without referer")
        << "CheckoutResult" << QByteArray(R"({"param":"cA==","oid":"O1","platform":"stripe"})") << "ok referer ";
    QTest::newRow("checkout without oid")
        << "CheckoutResult" << QByteArray(R"({"param":"cA==","platform":"stripe"})") << "KException.unknownErr";
    QTest::newRow("order status without id")
        << "OrderStatus" << QByteArray(R"({"status":"successed"})") << "KException.unknownErr";
    QTest::newRow("coupons, not a list") << "Coupons" << QByteArray(R"({"id":1})") << "ok 0";
    QTest::newRow("coupons, bad validity")
        << "Coupons" << QByteArray(R"([{"id":1,"name":"n","flow":1,"money":0,"status":"open","time":1,"validity":5}])")
        << "KException.unknownErr";
    QTest::newRow("order records, status must be text")
        << "OrderRecords"
        << QByteArray(R"([{"id":1,"uid":2,"created_at":"d","money":3,"package_name":"p","status":1}])")
        << "KException.unknownErr";
    QTest::newRow("ticket detail without messages")
        << "TicketDetail" << QByteArray(R"({"w_id":1,"create_date":"d","status":"s","title":"t"})") << "ok 0";
    // A null sender name is an error, although a null node_name on a special line is not: which
    // fields may be null is decided field by field.
    QTest::newRow("ticket message, sender must be text")
        << "TicketDetail"
        << QByteArray(
               R"({"w_id":1,"create_date":"d","status":"s","title":"t","form_date":[{"created_at":"c","send_user_nick_name":null,"rev_user_nick_name":"r","content":"x"}]})")
        << "KException.unknownErr";
    // over_view, today and month are given and reports is left out, which gives zero reports. In
    // the next row a single report with a number for settle fails the whole answer.
    QTest::newRow("agent report without reports")
        << "AgentReport"
        << QByteArray(
               R"({"over_view":{"uid":1,"slave_count":0,"vip_count":0,"pending_money":0,"scale":0,"settle_type":0},"today":{"new_slave":0,"order":0,"money":0},"month":{"new_slave":0,"order":0,"money":0}})")
        << "ok 0";
    QTest::newRow("agent report, settle as number")
        << "AgentReport"
        << QByteArray(
               R"({"over_view":{"uid":1,"slave_count":0,"vip_count":0,"pending_money":0,"scale":0,"settle_type":0},"today":{"new_slave":0,"order":0,"money":0},"month":{"new_slave":0,"order":0,"money":0},"reports":[{"id":1,"uid":1,"record_date":"d","new_slave":0,"total_slave":0,"money":0,"settle":1}]})")
        << "KException.unknownErr";
    QTest::newRow("ticket created without wid") << "TicketCreated" << QByteArray("{}") << "KException.unknownErr";
  }

  // Picks the reader by the row's record name and turns the result into a short text. Records with
  // defaults worth checking get a digest, the others just "ok". An unknown name leaves got empty
  // and so fails the comparison.
  void recordReading() {
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const auto value = nlohmann::json::parse(json.toStdString());
    QString got;
    if (record == "UserProfile") {
      got = outcome(UserProfile::read(value));
    } else if (record == "LoginResult") {
      auto r = LoginResult::read(value);
      got = r ? QStringLiteral("ok pins %1").arg(r->finger.size()) : outcome(r);
    } else if (record == "SiteSettings") {
      auto r = SiteSettings::read(value);
      // The flags print as 1 or 0. url and md5 of the acl are joined into one slot, which stays
      // empty only if both are empty.
      got = r ? QStringLiteral("ok ios_pay %1 notice %2 risk %3 version %4 backup %5 acl %6 dns %7")
                    .arg(r->control.iosPay)
                    .arg(r->control.specialNodeNullNotice)
                    .arg(r->control.riskNotify)
                    .arg(r->version.has_value())
                    .arg(r->backup.size())
                    .arg(r->acl.url + r->acl.md5)
                    .arg(r->dns.secure)
              : outcome(r);
    } else if (record == "NodeList") {
      auto r = NodeList::read(value);
      if (r) {
        got = QStringLiteral("ok shared %1 special %2 quick %3")
                  .arg(r->shareNode.size())
                  .arg(r->specialNode.size())
                  .arg(r->quickNode);
        // The details come from the first entry and are added only when the list has one, so an
        // expected text without "feature" or "addr" belongs to an empty list.
        if (!r->shareNode.isEmpty()) got += " feature " + r->shareNode[0].feature.join('|');
        if (!r->specialNode.isEmpty()) got += " addr " + r->specialNode[0].addr + " name " + r->specialNode[0].nodeName;
      } else {
        got = outcome(r);
      }
    } else if (record == "PackageList") {
      auto r = PackageList::read(value);
      got = r ? QStringLiteral("ok %1 %2 %3").arg(r->vipInfo.size()).arg(r->flowInfo.size()).arg(r->specialInfo.size())
              : outcome(r);
    } else if (record == "CheckoutResult") {
      auto r = CheckoutResult::read(value);
      got = r ? "ok referer " + r->referer : outcome(r);
    } else if (record == "OrderStatus") {
      got = outcome(OrderStatus::read(value));
    } else if (record == "Coupons") {
      // answerList wraps the reader of one item into a reader for a whole list, which is then
      // called on the value.
      auto r = answerList<Coupon>(Coupon::read)(value);
      got = r ? QStringLiteral("ok %1").arg(r->size()) : outcome(r);
    } else if (record == "Tickets") {
      auto r = answerList<Ticket>(Ticket::read)(value);
      got = r ? QStringLiteral("ok %1").arg(r->size()) : outcome(r);
    } else if (record == "OrderRecords") {
      got = outcome(answerList<OrderRecord>(OrderRecord::read)(value));
    } else if (record == "TicketDetail") {
      auto r = TicketDetail::read(value);
      got = r ? QStringLiteral("ok %1").arg(r->formDate.size()) : outcome(r);
    } else if (record == "AgentReport") {
      auto r = AgentReport::read(value);
      got = r ? QStringLiteral("ok %1").arg(r->reports.size()) : outcome(r);
    } else if (record == "TicketCreated") {
      got = outcome(TicketCreated::read(value));
    }
    QCOMPARE(got, expected);
  }

  // The writing side of the records: key order, fields kept as null, and a full round trip for the
  // site settings.
  void recordsWriteTheirKeysInOrder() {
    // The feature list is written back as one text, "A,B", the reverse of the split done on
    // reading.
    SharedNode node{1, "a", "JP", "s", "ss-x", 2, 3, {"A", "B"}};
    QCOMPARE(
        QString::fromStdString(node.toJson().dump()),
        QString(
            R"({"id":1,"node_name":"a","country":"JP","nodetype":"s","link":"ss-x","bandwidth":2,"bear":3,"feature":"A,B"})"));
    // The written order is not the order of the fields: here the number 1 comes before the link
    // "ss-y", while the keys place link before bandwidth. Reordering one does not move the other.
    SpecialLine line{5, "p", "SG", "", 1, "ss-y", 3, 1, "n"};
    QCOMPARE(keysOf(line.toJson()), (QStringList{"id", "package_name", "country", "addr", "link", "bandwidth", "status",
                                                 "remain", "node_name"}));
    const auto settings = defaultSiteSettings();
    QCOMPARE(keysOf(settings.toJson()), (QStringList{"sys", "control", "version", "backup", "acl", "dns"}));
    // An absent version keeps its key and is written as null, so the key list above has six
    // entries even for the defaults.
    QVERIFY(settings.toJson()["version"].is_null());
    // The round trip goes through text. The null version must come back as absent, or the two
    // settings would not be equal.
    auto back = SiteSettings::read(nlohmann::json::parse(settings.toJson().dump()));
    QVERIFY(back && *back == settings);
    // msg and data are both absent and must appear as null, not be dropped. The value writer has
    // nothing to write in this case.
    ApiResponse<int> response{1006, std::nullopt, std::nullopt};
    QCOMPARE(
        QString::fromStdString(envelopeJson<int>(response, [](const int& v) { return nlohmann::ordered_json(v); })),
        QString(R"({"code":1006,"msg":null,"data":null})"));
  }

  void deviceInfoWritesUnknownsAndPlatformNames() {
    // An untouched Device writes "unknow" in every text field and android as its platform. That
    // spelling is part of the sent text, so it must not be corrected on one side only.
    Device initial;
    QCOMPARE(
        QString::fromStdString(deviceInfoJson(initial).dump()),
        QString(
            R"({"did":"unknow","host":"unknow","version":"unknow","app_version":"unknow","app_sign":"unknow","platform":"android"})"));
    // Empty texts are written as "unknow" too, so an empty field and one never filled in look the
    // same to the service.
    Device device{"d", "h|0", FPlatform::macos, "", "", ""};
    QCOMPARE(
        QString::fromStdString(deviceInfoJson(device).dump()),
        QString(
            R"({"did":"d","host":"h|0","version":"unknow","app_version":"unknow","app_sign":"unknow","platform":"macos"})"));
    // platformText gives the name with its "FPlatform." prefix, while the device record above
    // writes just the short name.
    QCOMPARE(platformText(FPlatform::win), QString("FPlatform.win"));
  }

  // Goes through the sources of the device id: the window host's answer, the saved id, and an id
  // made up when both are missing. It ends with the refresh, which replaces the id on a live
  // client.
  void loadDeviceAsksTheWindowHost() {
    RecordingBridge bridge;
    bridge.answer("did", QVariant(QString("host-did")));
    bridge.answer("echeck", QVariant());
    // An empty echeck and a failing extra must not stop the load. The record still arrives, with
    // host "pc|0" and an error text in appSign.
    bridge.answer("extra", std::unexpected(BridgeFailure{"none"}));
    MemoryApiPreferences prefs;
    // Differs from the host's answer, so the checks below show which of the two was taken.
    prefs.uuid = "saved-id";
    const DeviceFacts facts{"pc", "12.1", "2.0.0"};
    std::optional<Device> device;
    loadDevice(bridge, prefs, facts, /*hasToken=*/false, [&](Device d) { device = d; });
    QTRY_VERIFY(device);
    QCOMPARE(device->did, QString("host-did"));  // no token: the saved id is not used
    // The id in use is also saved, overwriting "saved-id".
    QCOMPARE(prefs.uuid, std::optional<QString>("host-did"));
    QCOMPARE(device->host, QString("pc|0"));
    QCOMPARE(device->appSign, QString("err:no found interface"));
    QCOMPARE(device->platform, FPlatform::win);
    QCOMPARE(device->version, QString("12.1"));

    // Without the reset the next QTRY_VERIFY would pass at once on the old record.
    device.reset();
    loadDevice(bridge, prefs, facts, /*hasToken=*/true, [&](Device d) { device = d; });
    QTRY_VERIFY(device);
    QCOMPARE(device->did, QString("host-did"));

    // Now neither the host nor the preferences have an id, so one has to be made.
    bridge.answer("did", QVariant());
    prefs.uuid.reset();
    device.reset();
    loadDevice(bridge, prefs, facts, true, [&](Device d) { device = d; });
    QTRY_VERIFY(device);
    QVERIFY(device->did.startsWith("uuid"));
    // A made-up id is "uuid" plus 32 characters, 36 in all. It is saved as well, so it can be
    // found again at a later load.
    QCOMPARE(device->did.size(), 4 + 32);
    QCOMPARE(prefs.uuid, std::optional(device->did));

    // A refused token: a fresh id from the window host replaces the device's and the saved one.
    auto api = fixture_->client("https://10.0.0.1");
    bridge.answer("did", QVariant(QString("fresh-did")));
    std::optional<bool> refreshed;
    refreshDeviceId(*api, bridge, prefs, [&](bool ok) { refreshed = ok; });
    QTRY_VERIFY(refreshed);
    QVERIFY(*refreshed);
    // Both copies must change together: the one the client holds in its device and the saved one.
    QCOMPARE(api->device().did, QString("fresh-did"));
    QCOMPARE(prefs.uuid, std::optional<QString>("fresh-did"));
  }

  // The first poll finds the order unpaid and the second finds it paid, which ends the watch long
  // before its limit of 10.
  void orderWatchPaidAtTheSecondPoll() {
    auto& server = *fixture_->servers[0];
    server.with_demo([](auto& demo) { demo.options().order_paid_after = 2; });
    auto api = fixture_->client(ApiFixture::host(server));
    auto bought = awaitCall<CheckoutResult>([&](ApiHandler<CheckoutResult> d) {
      checkout(*api, kUid, {11, 1990, "VIP month", 1, "vip_month"}, nullptr, d);
    });
    QVERIFY(bought && *bought && (*bought)->data);
    const QString oid = (*bought)->data->oid;
    QList<bool> values;
    std::optional<OrderWatchEnd> ended;
    // The callbacks refer to values and ended, which are declared before the watch and so are
    // destroyed after it.
    OrderStatusWatch watch(
        *api, kUid, oid, [&](bool paid) { values.push_back(paid); }, [&](OrderWatchEnd how) { ended = how; },
        {.polls = 10, .period = std::chrono::milliseconds(20)});
    QTRY_VERIFY(ended);
    // monostate is the plain end of a watch; an end caused by a service code holds a qint64
    // instead.
    QVERIFY(std::holds_alternative<std::monostate>(*ended));
    // Two polls give three values: false, then true for the payment, then a closing false when the
    // watch ends.
    QCOMPARE(values, (QList<bool>{false, true, false}));
    QCOMPARE(watch.pollsMade(), 2);
  }

  void orderWatchNeverPaidGivesElevenFalse() {
    auto& server = *fixture_->servers[0];
    // With 0 the demo never marks an order as paid, so the second watch below runs to its poll
    // limit.
    server.with_demo([](auto& demo) { demo.options().order_paid_after = 0; });
    auto api = fixture_->client(ApiFixture::host(server));
    QList<bool> values;
    std::optional<OrderWatchEnd> ended;
    OrderStatusWatch watch(
        *api, kUid, "O1000-never", [&](bool paid) { values.push_back(paid); }, [&](OrderWatchEnd how) { ended = how; },
        {.polls = 10, .period = std::chrono::milliseconds(10)});
    QTRY_VERIFY(ended);
    // "O1000-never" is unknown to the demo: its code ends the watch at the first poll.
    QCOMPARE(std::get<qint64>(*ended), 4004);
    // An end by code reports no value at all, not even the closing false. The list is therefore
    // still empty when the second watch starts to fill it.
    QVERIFY(values.isEmpty());

    auto bought = awaitCall<CheckoutResult>(
        [&](ApiHandler<CheckoutResult> d) { checkout(*api, kUid, {21, 500, "10G", 1, "flow_10g"}, nullptr, d); });
    QVERIFY(bought && *bought);
    // Cleared so that the wait below is for the second watch and not satisfied by the first one's
    // end.
    ended.reset();
    OrderStatusWatch pending(
        *api, kUid, (*bought)->data->oid, [&](bool paid) { values.push_back(paid); },
        [&](OrderWatchEnd how) { ended = how; }, {.polls = 10, .period = std::chrono::milliseconds(10)});
    // Ten polls, each a full request plus the period, may take longer than QtTest's default wait,
    // so the limit is raised to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    // Ten unpaid polls give ten times false, and the closing false makes eleven.
    QCOMPARE(values, QList<bool>(11, false));
    QCOMPARE(pending.pollsMade(), 10);
  }

  void orderWatchStopsWhenDropped() {
    auto& server = *fixture_->servers[0];
    server.with_demo([](auto& demo) { demo.options().order_paid_after = 0; });
    auto api = fixture_->client(ApiFixture::host(server));
    auto bought = awaitCall<CheckoutResult>(
        [&](ApiHandler<CheckoutResult> d) { checkout(*api, kUid, {21, 500, "10G", 1, "flow_10g"}, nullptr, d); });
    QVERIFY(bought && *bought);
    // Drops the checkout from the log, so what is counted later are the watch's polls.
    server.clear_requests();
    int values = 0;
    // Held by pointer so the test can destroy it midway, while polls are still due.
    auto watch = std::make_unique<OrderStatusWatch>(
        *api, kUid, (*bought)->data->oid, [&](bool) { ++values; }, [](OrderWatchEnd) {},
        OrderWatchOptions{.polls = 10, .period = std::chrono::milliseconds(50)});
    // Waits for a first value, which proves the watch was running before it is dropped.
    QTRY_VERIFY(values >= 1);
    watch.reset();
    QTest::qWait(100);  // a poll sent just before lands; none follows
    const auto polls = server.requests().size();
    // 300 ms is six periods of 50 ms, so a timer still alive would have added several requests by
    // now.
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), polls);
  }

 private:
  // Built in initTestCase and not with the test object, so the setup happens inside a test step
  // that can report its failure.
  std::unique_ptr<ApiFixture> fixture_;
};

// The event loop is needed for network answers and timers but no windows are, so the test runs
// without a GUI application.
QTEST_GUILESS_MAIN(AccountApiTest)
#include "account_api_test.moc"
