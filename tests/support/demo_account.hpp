// The demo account behind the test account service: one user with a profile, a node
// list whose lines point at a given shadowsocks server, a special line, packages,
// coupons, orders that become paid after a number of polls, tickets with messages,
// site settings with a platform rule file, the host list of "/domain/resolve" and the
// service's flow and trace reports. Enough state for every screen of the interface to
// be used against it. Not thread-safe: the server calls it under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvra::test {

struct ScriptedAnswer;

struct DemoAccountOptions {
  // Server links of the shared lines (one line each); the special line uses the first.
  std::vector<std::string> ss_links{"ss://YWVzLTI1Ni1nY206ZGVtby1wYXNzd29yZA@127.0.0.1:8388"};
  // Polls of "/api_v2/order_info" after which an order reads "successed"; 0: never paid.
  int order_paid_after = 2;
  // Answer of "/domain/resolve"; empty: the service's own address.
  std::vector<std::string> resolve_hosts;
  std::string user_name = "demo@kelvra.test";
  std::string password = "demo2026";  // what the login page accepts: 6-12 letters and digits
  std::string token = "demo-token";
  std::int64_t role = 3;
  std::int64_t vip_days = 30;
  std::string flow_path = "/api_v2/flow/report";
  std::string trace_path = "/api_v2/tracing";
  // Data of the trace report's answer ("Terminal" ends the service's engine).
  std::string trace_answer = "ok";
  // The site settings' "risk_notify": the interface then shows its user guide once.
  bool risk_notify = false;
  // The site settings' name servers ("dns": "secure" and "bare"); tests that run the
  // service point them at loopback.
  std::string dns_secure = "doh://223.5.5.5:443#dns.alidns.com";
  std::string dns_bare = "180.76.76.76";
};

class DemoAccount {
 public:
  explicit DemoAccount(DemoAccountOptions options);

  // Filled in by the server once it knows them.
  void set_service_url(std::string url) { service_url_ = std::move(url); }
  void set_certificate_md5(std::string md5) { certificate_md5_ = std::move(md5); }

  // The answer to one request; nothing for a path the demo does not serve. `body` is the
  // decrypted JSON body (null when there was none or it did not decrypt).
  std::optional<ScriptedAnswer> answer(const std::string& method, const std::string& path, const nlohmann::json& body);

  DemoAccountOptions& options() { return options_; }
  nlohmann::ordered_json profile() const;
  // How often "/api_v2/order_info" was asked about `oid`.
  int polls(const std::string& oid) const;
  const std::string& platform_rules() const { return platform_rules_; }

 private:
  struct Order {
    std::string oid;
    std::int64_t money = 0;
    std::string name;
    int polls = 0;
    bool paid = false;
    std::int64_t gid = 0;  // the package bought (or the special line renewed)
    std::int64_t count = 1;
  };
  struct Ticket {
    std::int64_t id = 0;
    std::string created_at;
    std::string title;
    std::string form_data;
    std::string status;
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
  };

  nlohmann::ordered_json login_result() const;
  nlohmann::ordered_json site_settings() const;
  nlohmann::ordered_json node_list() const;
  nlohmann::ordered_json package_list() const;
  nlohmann::ordered_json checkout(std::string name, std::int64_t money, std::int64_t gid, std::int64_t count);
  void deliver(const Order& order);
  nlohmann::ordered_json order_info(const std::string& oid);
  nlohmann::ordered_json ticket_json(const Ticket& ticket) const;
  Ticket* find_ticket(std::int64_t id);
  std::string base_url() const;

  DemoAccountOptions options_;
  std::string service_url_;
  std::string certificate_md5_;
  std::int64_t uid_ = 10001;
  std::string nick_name_ = "Demo";
  std::string email_;
  std::int64_t flow_ = 10 * 1024000;
  std::int64_t pflow_ = 5 * 1024000;
  std::int64_t money_ = 1200;
  std::string special_name_ = "My line";
  std::int64_t special_remain_ = 20;  // days
  std::vector<Order> orders_;
  std::vector<nlohmann::ordered_json> coupons_;
  std::vector<Ticket> tickets_;
  std::string platform_rules_;
  int next_order_ = 1001;
  std::int64_t next_ticket_ = 3;
};

}  // namespace kelvra::test
