/*
 * Plays an account service from memory: a request's method, path and JSON body go into answer,
 * which returns a scripted reply, or nothing for a path it does not serve. Most replies are JSON
 * envelopes with a code, a message and data; the rules file and the payment page go out raw. A
 * purchase runs through checkout, which stores an unpaid order, then through repeated order_info
 * requests, which mark it paid and call deliver to raise the balances. State carries over from one
 * request to the next, and no lock is taken here, so requests must not overlap.
 */
#include "tests/support/demo_account.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

#include <boost/beast/core/detail/base64.hpp>

#include "tests/support/account_server.hpp"

namespace kelvra::test {

using ojson = nlohmann::ordered_json;

namespace {

// Values of the envelope's code field. A refusal is an ordinary envelope too, with null data, and
// is told from success by this code.
constexpr int kCodeOk = 0;
constexpr int kCodeTokenInvalid = 1006;
constexpr int kCodeWrongPassword = 1008;
constexpr int kCodeEmailInUse = 1010;
constexpr int kCodeBadInviter = 1024;
constexpr int kCodeCouponExpired = 1026;
constexpr int kCodeBadRequest = 400;

// The data goes through text to turn ordered JSON into the plain type, which sorts object keys: a
// profile built with uid first comes out with agent first. Passing nullptr gives a JSON null.
ScriptedAnswer envelope(int code, ojson data, std::string msg = "ok") {
  ScriptedAnswer answer;
  answer.envelope = {{"code", code}, {"msg", std::move(msg)}, {"data", nlohmann::json::parse(data.dump())}};
  return answer;
}

// Fills only the body and leaves the envelope as constructed, for replies that are a file or a
// page.
ScriptedAnswer raw(std::string body) {
  ScriptedAnswer answer;
  answer.raw_body = std::move(body);
  return answer;
}

// An MD5 digest has 16 bytes, so the result has 32 lowercase digits. The "%02x" keeps leading
// zeros (byte 10 gives "0a"), and the three-char buffer holds two digits and the terminator.
std::string md5_hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// The string is sized for the padded result first, then cut to the length encode reports: 4 input
// bytes give 8 characters.
std::string base64(const std::string& text) {
  std::string out(boost::beast::detail::base64::encoded_size(text.size()), '\0');
  out.resize(boost::beast::detail::base64::encode(out.data(), text.data(), text.size()));
  return out;
}

// A body that is no object, a missing key and a value of another type all give an empty string, so
// handlers can read fields without checks but cannot tell missing from empty.
std::string text_of(const nlohmann::json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// Only JSON integers count: the string "30" or the number 1.5 gives `otherwise`, just as a missing
// key does.
std::int64_t int_of(const nlohmann::json& body, const char* key, std::int64_t otherwise = 0) {
  if (!body.is_object()) return otherwise;
  auto it = body.find(key);
  return it != body.end() && it->is_number_integer() ? it->get<std::int64_t>() : otherwise;
}

// Reused in a circle by node_list, so a sixth line is "JP" again.
const char* const kCountries[] = {"JP", "US", "SG", "DE", "GB"};

// Serves both as the line's id in node_list and as the gid of a renewal order. It must differ from
// the ids in package_list, or deliver would take a purchase of that package for a renewal.
constexpr std::int64_t kSpecialLineId = 501;

// The support staff's side of a ticket: a message the user sends is addressed to it, and
// the interface shows such a message as the user's own (on the right).
constexpr const char* kSupportName = "admin_api";

ojson user_message(const std::string& time, const std::string& nick_name, const std::string& content) {
  return {{"created_at", time},
          {"send_user_nick_name", nick_name},
          {"rev_user_nick_name", kSupportName},
          {"content", content}};
}

// The reverse of user_message: the user's nick name moves to the receiving side, which marks the
// message as coming from support.
ojson support_message(const std::string& time, const std::string& nick_name, const std::string& content) {
  return {{"created_at", time},
          {"send_user_nick_name", kSupportName},
          {"rev_user_nick_name", nick_name},
          {"content", content}};
}

}  // namespace

// The account's email starts out equal to the login name; user_email can later change it alone.
DemoAccount::DemoAccount(DemoAccountOptions options) : options_(std::move(options)) {
  email_ = options_.user_name;
  // The demo's own page (kelvra.test, which the demo's name server answers) goes through
  // the line in every proxy mode, so a fetch of it shows on the traffic counters.
  platform_rules_ = "[Rule]\nDOMAIN-SUFFIX,kelvra.test,PROXY\n";
  // The coupons cover the branches of the coupons request: id 1 gives 3 days and 1024000 traffic,
  // id 4 gives 500 money, id 2 is already used and changes nothing, and id 3 is refused as
  // expired. The status alone decides; the validity date is only shown.
  coupons_.push_back({{"id", 1},
                      {"name", "Welcome traffic"},
                      {"flow", 1024000},
                      {"money", 0},
                      {"status", "open"},
                      {"time", 3},
                      {"validity", "2099-12-31T23:59:59"}});
  coupons_.push_back({{"id", 2},
                      {"name", "Spent coupon"},
                      {"flow", 512000},
                      {"money", 500},
                      {"status", "close"},
                      {"time", 0},
                      {"validity", "2099-12-31"}});
  coupons_.push_back({{"id", 4},
                      {"name", "Top-up coupon"},
                      {"flow", 0},
                      {"money", 500},
                      {"status", "open"},
                      {"time", 0},
                      {"validity", "2099-12-31"}});
  coupons_.push_back({{"id", 3},
                      {"name", "Old coupon"},
                      {"flow", 512000},
                      {"money", 0},
                      {"status", "over"},
                      {"time", 1},
                      {"validity", "2020-01-01"}});
  // The opening text stands both in the ticket and as its first message, the same shape
  // create_ticket produces, so a conversation view has the question as well as the reply.
  Ticket first{1, "2026-01-02 10:00:00", "Cannot connect", "The Tokyo line does not connect.", "Replied"};
  first.messages.push_back(user_message("2026-01-02 10:00:00", "Demo", "The Tokyo line does not connect."));
  first.messages.push_back(support_message("2026-01-02 11:30:00", "Demo", "Please try again now."));
  Ticket second{2, "2026-01-05 09:00:00", "Invoice", "Please send an invoice.", "Closed"};
  second.messages.push_back(user_message("2026-01-05 09:00:00", "Demo", "Please send an invoice."));
  second.messages.push_back(support_message("2026-01-05 10:15:00", "Demo", "The invoice is on its way."));
  tickets_ = {first, second};
  orders_.push_back({"O1000", 1990, "VIP month", 0, true});
}

std::string DemoAccount::base_url() const { return service_url_; }

// Built from the current state on each call, so a purchase or coupon shows in the next reply. The
// time field is options_.vip_days, which deliver and coupons raise: options_ is live state here,
// not just the starting setup.
ojson DemoAccount::profile() const {
  return {{"uid", uid_},
          {"user_name", options_.user_name},
          {"nick_name", nick_name_},
          {"email", email_},
          {"inviter", "KELVRA1"},
          {"token", options_.token},
          {"role", options_.role},
          {"time", options_.vip_days},
          {"flow", flow_},
          {"pflow", pflow_},
          {"agent", false},
          {"money", money_}};
}

// With no certificate hash set, finger is an empty array rather than an array holding an empty
// string.
ojson DemoAccount::login_result() const {
  ojson finger = ojson::array();
  if (!certificate_md5_.empty()) finger.push_back(certificate_md5_);
  return {{"version", "1"}, {"secret", options_.token}, {"user_info", profile()}, {"finger", finger}};
}

ojson DemoAccount::site_settings() const {
  return {{"sys",
           {{"email", "support@kelvra.test"}, {"telegram", "@kelvra_demo"}, {"web_side", "https://www.kelvra.test"}}},
          {"control", {{"special_node_null_notice", false}, {"ios_pay", true}, {"risk_notify", options_.risk_notify}}},
          {"version", nullptr},
          {"backup", ojson::array({base_url()})},
          {"acl", {{"url", base_url() + "/files/acl_platform.conf"}, {"md5", md5_hex(platform_rules_)}}},
          {"dns", {{"secure", options_.dns_secure}, {"bare", options_.dns_bare}}}};
}

// One shared line per link, with ids from 1 and the other fields derived from the index: the first
// is a standard JP line with bear 10, the second a premium US line with bear 11. The quick_node
// value is 1, the first line's id, or -1 when there are no links.
ojson DemoAccount::node_list() const {
  ojson shared = ojson::array();
  for (std::size_t i = 0; i < options_.ss_links.size(); ++i) {
    shared.push_back({{"id", static_cast<std::int64_t>(i + 1)},
                      {"node_name", "Demo line " + std::to_string(i + 1)},
                      {"country", kCountries[i % std::size(kCountries)]},
                      {"nodetype", i % 2 == 0 ? "standard" : "premium"},
                      {"link", options_.ss_links[i]},
                      {"bandwidth", 102400},
                      {"bear", 10 + static_cast<std::int64_t>(i)},
                      {"feature", i == 0 ? "Streaming,Games" : ""}});
  }
  ojson special = ojson::array();
  // The special line borrows the first shared link, so the list must not be empty before front()
  // is called. Roles other than 2, 3 and 4 get an empty array.
  if (!options_.ss_links.empty() && (options_.role == 2 || options_.role == 3 || options_.role == 4))
    special.push_back({{"id", kSpecialLineId},
                       {"package_name", "Static line"},
                       {"country", "SG"},
                       {"addr", "127.0.0.1"},
                       {"bandwidth", 204800},
                       {"link", options_.ss_links.front()},
                       {"remain", special_remain_},
                       {"status", 1},
                       {"node_name", special_name_}});
  return {{"share_node", shared}, {"special_node", special}, {"quick_node", shared.empty() ? -1 : 1}};
}

// The ids here are what an order's gid is matched against in deliver. That function searches all
// three groups, so an id used in two of them would be delivered twice.
ojson DemoAccount::package_list() const {
  return {
      {"vip_info", ojson::array({{{"id", 11},
                                  {"package_name", "VIP month"},
                                  {"node_count", 5},
                                  {"device_limit", 3},
                                  {"period", 30},
                                  {"flow", 102400000},
                                  {"price", 1990},
                                  {"tag", "vip_month"}},
                                 {{"id", 12},
                                  {"package_name", "VIP year"},
                                  {"node_count", 5},
                                  {"device_limit", 5},
                                  {"period", 365},
                                  {"flow", 102400000},
                                  {"price", 19900},
                                  {"tag", "vip_year"}}})},
      {"flow_info",
       ojson::array({{{"flow", 10240000}, {"id", 21}, {"package_name", "10G"}, {"price", 500}, {"tag", "flow_10g"}},
                     {{"flow", 51200000}, {"id", 22}, {"package_name", "50G"}, {"price", 2000}, {"tag", "flow_50g"}}})},
      {"special_info", ojson::array({{{"id", 31},
                                      {"package_name", "Static Singapore"},
                                      {"country", "SG"},
                                      {"bandwidth", 204800},
                                      {"flow", 51200000},
                                      {"price", 4900},
                                      {"stock", 7},
                                      {"device_limit", 2},
                                      {"tag", "special_sg"}}})}};
}

// `money` is the total for the whole order, already multiplied by the caller. The order is stored
// unpaid, and param carries its payment address in base64. Opening that page changes nothing;
// payment comes about through order_info.
ojson DemoAccount::checkout(std::string name, std::int64_t money, std::int64_t gid, std::int64_t count) {
  Order order{"O" + std::to_string(next_order_++), money, std::move(name)};
  order.gid = gid;
  // At least 1, so that a paid order for a known package always delivers something.
  order.count = std::max<std::int64_t>(count, 1);
  orders_.push_back(order);
  return {
      {"oid", order.oid}, {"param", base64(base_url() + "/pay/" + order.oid)}, {"platform", "stripe"}, {"referer", ""}};
}

// Each request counts as a poll, and polling is what pays the order. With order_paid_after at 3,
// the first two polls answer "pending", and the third pays, delivers and answers "successed". Zero
// or less leaves a pending order unpaid for good. An unknown oid gives null, which the caller
// turns into an error.
ojson DemoAccount::order_info(const std::string& oid) {
  for (auto& order : orders_) {
    if (order.oid != oid) continue;
    ++order.polls;
    // The paid check keeps later polls from delivering the same order again.
    if (!order.paid && options_.order_paid_after > 0 && order.polls >= options_.order_paid_after) {
      order.paid = true;
      deliver(order);
    }
    return {{"id", oid}, {"status", order.paid ? "successed" : "pending"}};
  }
  return nullptr;
}

// What a paid order gives, by the package bought: a VIP package its days, a traffic
// package its traffic (to the traffic-pack counter), a dedicated line or its renewal 30
// days a month on the special line.
void DemoAccount::deliver(const Order& order) {
  // A renewal's gid is the line's own id, not a package, so it is handled before the package
  // search. Three months add 90 days.
  if (order.gid == kSpecialLineId) {
    special_remain_ += 30 * order.count;
    return;
  }
  // Kept in a local so the loops walk over a living object. A gid found in no group delivers
  // nothing; gid 22 with count 2 adds 102400000 to pflow_.
  const ojson packages = package_list();
  for (const auto& vip : packages["vip_info"])
    if (vip["id"] == order.gid) options_.vip_days += vip["period"].get<std::int64_t>() * order.count;
  for (const auto& traffic : packages["flow_info"])
    if (traffic["id"] == order.gid) pflow_ += traffic["flow"].get<std::int64_t>() * order.count;
  for (const auto& special : packages["special_info"])
    if (special["id"] == order.gid) special_remain_ += 30 * order.count;
}

// Gives 0 both for an order that was never polled and for an unknown one.
int DemoAccount::polls(const std::string& oid) const {
  for (const auto& order : orders_)
    if (order.oid == oid) return order.polls;
  return 0;
}

// Leaves out the messages, which order_message and info_order return.
ojson DemoAccount::ticket_json(const Ticket& ticket) const {
  return {{"id", ticket.id},
          {"created_at", ticket.created_at},
          {"title", ticket.title},
          {"form_data", ticket.form_data},
          {"status", ticket.status}};
}

// The pointer leads into tickets_, so use it before adding a ticket, which may move the elements.
// Null means no such id.
DemoAccount::Ticket* DemoAccount::find_ticket(std::int64_t id) {
  for (auto& ticket : tickets_)
    if (ticket.id == id) return &ticket;
  return nullptr;
}

// Paths are tried in order: GET files and pages, then the paths set in the options, then names
// under /api_v2/. Any method other than GET is handled alike. An empty optional means the path is
// not served here, unlike an error envelope, which is a real answer.
std::optional<ScriptedAnswer> DemoAccount::answer(const std::string& method, const std::string& path,
                                                  const nlohmann::json& body) {
  if (method == "GET") {
    if (path == "/files/acl_platform.conf") return raw(platform_rules_);
    if (path.starts_with("/pay/")) return raw("<html><body>Demo payment for " + path.substr(5) + "</body></html>");
    return std::nullopt;
  }
  // Compared before the /api_v2/ prefix is checked, so the options may place this path anywhere. A
  // wrong uid or a use of zero or less changes nothing but still returns the balances.
  if (path == options_.flow_path) {
    const auto used = int_of(body, "flow");
    if (int_of(body, "uid") == uid_ && used > 0) {
      // Used traffic comes off flow_ first and the rest off pflow_, neither going below zero
      // through this. With flow_ 100 and pflow_ 50, a use of 120 takes 100 and then 20, leaving 0
      // and 30.
      const auto from_flow = std::min(used, std::max<std::int64_t>(flow_, 0));
      flow_ -= from_flow;
      pflow_ = std::max<std::int64_t>(pflow_ - (used - from_flow), 0);
    }
    return envelope(kCodeOk, {{"uid", uid_}, {"flow", flow_}, {"pflow", pflow_}});
  }
  if (path == options_.trace_path) return envelope(kCodeOk, options_.trace_answer);
  if (path == "/domain/resolve") {
    ojson hosts = ojson::array();
    for (const auto& host : options_.resolve_hosts) hosts.push_back(host);
    // Without configured hosts the account names its own address, so the list is never empty.
    if (hosts.empty()) hosts.push_back(base_url());
    return envelope(kCodeOk, hosts);
  }
  if (!path.starts_with("/api_v2/")) return std::nullopt;
  // The handlers below look up members with contains and [], which need an object.
  if (!body.is_object()) return envelope(kCodeBadRequest, nullptr, "bad body");
  // 8 is the length of "/api_v2/", so the name may itself hold a slash, as in "settings/site".
  const std::string name = path.substr(8);

  if (name == "login") {
    if (text_of(body, "token") != options_.token) return envelope(kCodeTokenInvalid, nullptr, "token invalid");
    return envelope(kCodeOk, login_result());
  }
  if (name == "user_login") {
    if (text_of(body, "user_name") != options_.user_name || text_of(body, "password") != options_.password)
      return envelope(kCodeWrongPassword, nullptr, "wrong user name or password");
    return envelope(kCodeOk, login_result());
  }
  // There is one account, so registering renames it and sets its password; the token and balances
  // stay. An empty inviter is accepted, and any other must be the one the profile shows.
  if (name == "user_regist") {
    const auto email = text_of(body, "email");
    if (email == email_) return envelope(kCodeEmailInUse, nullptr, "email in use");
    if (!text_of(body, "inviter").empty() && text_of(body, "inviter") != "KELVRA1")
      return envelope(kCodeBadInviter, nullptr, "invitation code wrong");
    options_.user_name = email_ = email;
    options_.password = text_of(body, "password");
    return envelope(kCodeOk, login_result());
  }
  // Creates nothing new: the existing account is returned as if it had logged in.
  if (name == "user_create") return envelope(kCodeOk, login_result());
  if (name == "user_info") return envelope(kCodeOk, profile());
  if (name == "settings/site") return envelope(kCodeOk, site_settings());
  if (name == "node_list") return envelope(kCodeOk, node_list());
  if (name == "update_special_name") {
    special_name_ = text_of(body, "node_name");
    return envelope(kCodeOk, nullptr);
  }
  if (name == "speical_node_renew") {
    // A missing month, zero or a negative number counts as 1. Three months cost 14700, and the
    // same 3 goes into the order as its count for deliver.
    const auto months = std::max<std::int64_t>(int_of(body, "month", 1), 1);
    return envelope(kCodeOk, checkout("Static line renewal", 4900 * months, kSpecialLineId, months));
  }
  if (name == "package_list") return envelope(kCodeOk, package_list());
  if (name == "checkout") {
    // Without goods_info an empty object stands in, so the fields fall back to their defaults.
    const auto goods = body.contains("goods_info") ? body["goods_info"] : nlohmann::json::object();
    const auto count = int_of(goods, "count", 1);
    // The price sent is per piece: 500 with count 2 makes an order of 1000. Name and price are
    // taken from the request, and only the gid ties the order to package_list.
    return envelope(kCodeOk,
                    checkout(text_of(goods, "name"), int_of(goods, "price") * count, int_of(goods, "gid"), count));
  }
  if (name == "order_info") {
    auto status = order_info(text_of(body, "oid"));
    if (status.is_null()) return envelope(4004, nullptr, "no such order");
    return envelope(kCodeOk, status);
  }
  if (name == "coupons") {
    for (auto& coupon : coupons_) {
      if (coupon["id"] != int_of(body, "id")) continue;
      if (coupon["status"] == "over") return envelope(kCodeCouponExpired, nullptr, "coupon expired");
      if (coupon["status"] == "open") {
        // Closed before the gain is added. Claiming the coupon again skips this block and returns
        // the unchanged profile with the ok code.
        coupon["status"] = "close";
        // A coupon with money is worth that money and nothing else (its card shows only
        // the sum); any other coupon gives its VIP days and its traffic.
        if (coupon["money"].get<std::int64_t>() > 0) {
          money_ += coupon["money"].get<std::int64_t>();
        } else {
          options_.vip_days += coupon["time"].get<std::int64_t>();
          pflow_ += coupon["flow"].get<std::int64_t>();
        }
      }
      return envelope(kCodeOk, profile());
    }
    return envelope(4004, nullptr, "no such coupon");
  }
  if (name == "coupons_list") return envelope(kCodeOk, coupons_);
  if (name == "order_list") {
    ojson records = ojson::array();
    // The loop must take references: a record's id is 7000 plus the order's position in orders_,
    // found from its address. Orders are only appended here, so an order keeps its id while unpaid
    // ones are left out.
    for (const auto& order : orders_)
      if (order.paid)
        records.push_back({{"id", 7000 + static_cast<std::int64_t>(&order - orders_.data())},
                           {"uid", uid_},
                           {"created_at", "2026-01-01T12:00:00"},
                           {"money", order.money},
                           {"package_name", order.name},
                           {"status", "successed"}});
    return envelope(kCodeOk, records);
  }
  if (name == "user_bind_email") {
    if (text_of(body, "inviter").size() > 0 && text_of(body, "inviter") != "KELVRA1")
      return envelope(kCodeBadInviter, nullptr, "invitation code wrong");
    // Sets both the login name and the email, so the next user_login needs the new pair.
    options_.user_name = email_ = text_of(body, "email");
    options_.password = text_of(body, "password");
    return envelope(kCodeOk, profile());
  }
  if (name == "user_email") {
    // Only the shown email changes; user_login still expects the earlier user_name.
    email_ = text_of(body, "email");
    return envelope(kCodeOk, nullptr);
  }
  if (name == "nick_name") {
    nick_name_ = text_of(body, "nick_name");
    return envelope(kCodeOk, nullptr);
  }
  if (name == "user_password") {
    options_.password = text_of(body, "password");
    return envelope(kCodeOk, profile());
  }
  if (name == "create_ticket") {
    const auto form = body.contains("work_order") ? body["work_order"] : nlohmann::json::object();
    // The fixed creation time keeps replies the same from run to run.
    Ticket ticket{next_ticket_++, "2026-02-01 08:00:00", text_of(form, "title"), text_of(form, "form_data"), "Waiting"};
    ticket.messages.push_back(user_message(ticket.created_at, nick_name_, ticket.form_data));
    tickets_.push_back(ticket);
    return envelope(kCodeOk, {{"wid", ticket.id}});
  }
  // Works on tickets, not on purchases: it sets the status the request names, even an empty one,
  // and appends the text as another user message.
  if (name == "update_order") {
    const auto update = body.contains("update_work") ? body["update_work"] : nlohmann::json::object();
    Ticket* ticket = find_ticket(int_of(update, "id"));
    if (ticket == nullptr) return envelope(4004, nullptr, "no such ticket");
    ticket->status = text_of(update, "status");
    ticket->messages.push_back(user_message("2026-02-01 09:00:00", nick_name_, text_of(update, "form_data")));
    return envelope(kCodeOk, nullptr);
  }
  if (name == "order_message") {
    Ticket* ticket = find_ticket(int_of(body, "wid"));
    // An unknown ticket gives an empty conversation with the ok code, whereas info_order answers
    // 4004.
    return envelope(kCodeOk, ticket ? ticket->messages : ojson::array());
  }
  if (name == "list_order") {
    ojson list = ojson::array();
    for (const auto& ticket : tickets_) list.push_back(ticket_json(ticket));
    return envelope(kCodeOk, list);
  }
  if (name == "info_order") {
    Ticket* ticket = find_ticket(int_of(body, "id"));
    if (ticket == nullptr) return envelope(4004, nullptr, "no such ticket");
    return envelope(kCodeOk, {{"w_id", ticket->id},
                              {"create_date", ticket->created_at},
                              {"status", ticket->status},
                              {"title", ticket->title},
                              {"form_date", ticket->messages}});
  }
  // Refused each time with the wrong-password code, leaving the account as it is.
  if (name == "account_cancle") return envelope(kCodeWrongPassword, nullptr, "the account holds unexpired assets");
  // Fixed figures apart from the uid; purchases and registrations do not alter them.
  if (name == "agent_detail")
    return envelope(kCodeOk, {{"over_view",
                               {{"uid", uid_},
                                {"slave_count", 4},
                                {"vip_count", 1},
                                {"pending_money", 300},
                                {"scale", 10},
                                {"settle_type", 1}}},
                              {"today", {{"new_slave", 1}, {"order", 1}, {"money", 100}}},
                              {"month", {{"new_slave", 4}, {"order", 2}, {"money", 300}}},
                              {"reports", ojson::array({{{"id", 1},
                                                         {"uid", uid_},
                                                         {"record_date", "2026-01-31"},
                                                         {"new_slave", 4},
                                                         {"total_slave", 4},
                                                         {"money", 300},
                                                         {"settle", false}}})}});
  // An unknown name is reported as not served, the same as a path outside /api_v2/.
  return std::nullopt;
}

}  // namespace kelvra::test
