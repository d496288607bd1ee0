#include <gtest/gtest.h>

#include <string>

#include "core/config/config.hpp"
#include "core/config/outbound_document.hpp"
#include "core/config/surface_env.hpp"

namespace kelvra::config {
namespace {

constexpr const char* kLog = R"({"level":"info","output":"console"})";
constexpr const char* kDns = R"({"platform":{"secure":"ali_tls","bare":"alidns"}})";

std::string config_with(const std::string& extra) {
  return std::string(R"({"log":)") + kLog + R"(,"dns":)" + kDns + extra + "}";
}

// The message of a refusal without its " at line ..." suffix.
std::string message_of(const Error& e) {
  auto at = e.text().find(" at line ");
  return e.text().substr(0, at);
}

TEST(ConfigDocument, AbsentMembersTakeTheirDefaults) {
  auto config = read_config(config_with(""));
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->log.level, "info");
  EXPECT_EQ(config->acl, default_acl_config());
  EXPECT_EQ(config->acl.main_rule_name, "default.conf");
  EXPECT_EQ(config->acl.manual_rule_name, "acl_manual.conf");
  EXPECT_EQ(config->acl.platform_rule_name, "acl_platform.conf");
  EXPECT_FALSE(config->acl.geoip_name || config->acl.module || config->acl.white_host);
  EXPECT_EQ(config->ctl, (ControlPanel{true, false, 1}));
  EXPECT_EQ(config->dns.local_dns, default_local_dns());
  EXPECT_EQ(config->dns.local_dns.strategy, "fake_dns");
  EXPECT_FALSE(config->dns.setting);
}

TEST(ConfigDocument, NestedDefaultsDifferFromWholeRecordDefaults) {
  // A ctl object without proxy_mode gives 0, not the whole-record default 1.
  auto config = read_config(config_with(R"(,"ctl":{"report_flow":false,"report_log":true})"));
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->ctl, (ControlPanel{false, true, 0}));

  // An acl object with only the main file loads no manual or platform file.
  config = read_config(config_with(R"(,"acl":{"main_rule_name":"m.conf"})"));
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->acl.main_rule_name, "m.conf");
  EXPECT_FALSE(config->acl.manual_rule_name || config->acl.platform_rule_name || config->acl.geoip_name ||
               config->acl.module || config->acl.white_host);
}

TEST(ConfigDocument, FullDocumentInBothForms) {
  const std::string object = R"({
    "log": {"level": "debug", "output": "file"},
    "acl": {"main_rule_name": "a", "manual_rule_name": null, "platform_rule_name": "p",
            "geoip_name": "g.mmdb", "module": ["m1", "m2"], "white_host": ["https://h.example"]},
    "dns": {"platform": {"secure": "s1", "bare": "b1"}, "setting": {"secure": "s2", "bare": "b2"},
            "local_dns": {"strategy": "proxy", "mode": {"skipped": [1, 2]}, "direct_dns": "1.2.3.4"}},
    "ctl": {"report_flow": true, "report_log": true, "proxy_mode": -128}
  } )";
  const std::string array = R"([["debug","file"], ["a",null,"p","g.mmdb",["m1","m2"],["https://h.example"]],
    [["s1","b1"], ["s2","b2"], ["proxy","1.2.3.4",null]], [true,true,-128]])";
  for (const std::string& text : {object, array}) {
    auto config = read_config(text);
    ASSERT_TRUE(config) << config.error().text();
    EXPECT_EQ(config->log.output, "file");
    EXPECT_EQ(config->acl.main_rule_name, "a");
    EXPECT_FALSE(config->acl.manual_rule_name);
    EXPECT_EQ(config->acl.platform_rule_name, "p");
    EXPECT_EQ(config->acl.module, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(config->acl.white_host, (std::vector<std::string>{"https://h.example"}));
    EXPECT_EQ(config->dns.setting, (DnsPair{"s2", "b2"}));
    EXPECT_EQ(config->dns.local_dns, (LocalDns{"proxy", "1.2.3.4", std::nullopt}));
    EXPECT_EQ(config->ctl, (ControlPanel{true, true, -128}));
  }
}

TEST(ConfigDocument, ArrayFormLengths) {
  const std::string log = kLog, dns = kDns;
  // Three elements: ctl takes the whole-record default.
  auto three = read_config("[" + log + ",null," + dns + "]");
  EXPECT_FALSE(three) << "acl given as null is not a record";
  three = read_config("[" + log + R"(,{"main_rule_name":"x"},)" + dns + "]");
  ASSERT_TRUE(three) << three.error().text();
  EXPECT_EQ(three->ctl, default_control_panel());

  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"[" + log + R"(,{"main_rule_name":"x"}])", "invalid length 2, expected struct Config with 4 elements"},
      {"[" + log + "]", "invalid length 2, expected struct Config with 4 elements"},
      {"[]", "invalid length 0, expected struct Config with 4 elements"},
      {"[" + log + R"(,{"main_rule_name":"x"},)" + dns + ",[true,false],7]",
       "invalid length 5, expected struct Config with 4 elements"},
      // LocalDns needs all three places; Dns may leave local_dns off the end.
      {"[" + log + R"(,{"main_rule_name":"x"},[["s","b"],null,["fake_dns",null]]])",
       "invalid length 2, expected struct LocalDns with 3 elements"},
      {"[" + log + R"(,{"main_rule_name":"x"},[["s","b"]]])", "invalid length 1, expected struct Dns with 3 elements"},
  };
  for (const auto& c : cases) {
    auto config = read_config(c.text);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(message_of(config.error()), c.message) << c.text;
  }
  auto short_dns = read_config("[" + log + R"(,{"main_rule_name":"x"},[["s","b"],null]])");
  ASSERT_TRUE(short_dns) << short_dns.error().text();
  EXPECT_EQ(short_dns->dns.local_dns, default_local_dns());
}

TEST(ConfigDocument, Refusals) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {config_with(R"(,"ctl":{"report_flow":true})"), "missing field `report_log`"},
      {config_with(R"(,"acl":{"manual_rule_name":"m"})"), "missing field `main_rule_name`"},
      {R"({"dns":{"platform":{"secure":"s","bare":"b"}}})", "missing field `log`"},
      {config_with(R"(,"ctl":{"report_flow":true,"report_log":false,"proxy_mode":128})"),
       "invalid value: integer `128`, expected i8"},
      {config_with(R"(,"ctl":{"report_flow":true,"report_log":false,"proxy_mode":-129})"),
       "invalid value: integer `-129`, expected i8"},
      {config_with(R"(,"ctl":{"report_flow":1,"report_log":false})"), "invalid type: integer `1`, expected a boolean"},
      {config_with(R"(,"ctl":{"report_flow":true,"report_log":false,"report_log":false})"),
       "duplicate field `report_log`"},
      {config_with(R"(,"ctl":null)"), "invalid type: null, expected struct ControlPanel"},
      {config_with(R"(,"log":{"level":"a","output":"b"})"), "duplicate field `log`"},
      {config_with(R"(,"acl":{"main_rule_name":"m","module":"x"})"), "invalid type: string \"x\", expected a sequence"},
      {config_with(R"(,"acl":{"main_rule_name":"m","white_host":[1]})"),
       "invalid type: integer `1`, expected a string"},
      {R"("config")", "invalid type: string \"config\", expected struct Config"},
      {R"({"log":{"level":null,"output":"o"}})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto config = read_config(c.text);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(message_of(config.error()), c.message) << c.text;
  }
}

constexpr const char* kDevice = R"({"did":"d1","host":"pc","version":"10","app_version":"1.0","platform":"windows"})";

std::string env_with_uid(const std::string& uid) {
  return std::string(R"({"host":"https://api.example","rpath":"/r","token":"t",)") + R"("user":{"uid":)" + uid +
         R"(,"flow":-1,"pflow":9223372036854775807},"device":)" + kDevice + "}";
}

TEST(SurfaceEnvDocument, IntegersMustBeIntegers) {
  auto env = read_surface_env(env_with_uid("7"));
  ASSERT_TRUE(env) << env.error().text();
  EXPECT_EQ(env->user, (UserInfo{7, -1, INT64_MAX}));
  EXPECT_EQ(env->device.platform, "windows");
  EXPECT_FALSE(env->device.app_sign);

  struct Case {
    std::string uid;
    std::string message;
  } cases[] = {
      {"7.0", "invalid type: floating point `7.0`, expected i64"},
      {"7e0", "invalid type: floating point `7e0`, expected i64"},
      {R"("7")", "invalid type: string \"7\", expected i64"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"true", "invalid type: boolean `true`, expected i64"},
  };
  for (const auto& c : cases) {
    auto refused = read_surface_env(env_with_uid(c.uid));
    ASSERT_FALSE(refused) << c.uid;
    EXPECT_EQ(message_of(refused.error()), c.message) << c.uid;
  }
  EXPECT_TRUE(read_surface_env(env_with_uid("-9223372036854775808")));
}

TEST(SurfaceEnvDocument, OptionalAppSign) {
  const std::string absent = kDevice;
  std::string with_null = absent;
  with_null.insert(with_null.size() - 1, R"(,"app_sign":null)");
  std::string with_text = absent;
  with_text.insert(with_text.size() - 1, R"(,"app_sign":"sig")");
  const std::string env = R"({"host":"h","rpath":"r","token":"t","user":[1,2,3],"device":)";
  auto a = read_surface_env(env + absent + "}");
  auto b = read_surface_env(env + with_null + "}");
  auto c = read_surface_env(env + with_text + "}");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(c->device.app_sign, "sig");

  auto no_platform = read_surface_env(env + R"({"did":"d","host":"h","version":"v","app_version":"a"}})");
  ASSERT_FALSE(no_platform);
  EXPECT_EQ(message_of(no_platform.error()), "missing field `platform`");
}

TEST(OutboundDocument, ArrayAndObjectFormsAgree) {
  auto object = parse_outbound(R"({"type":"share","settings":"ss://x","tag":"HK 1","id":42})");
  auto array = parse_outbound(R"([42,"HK 1","ss://x","share"])");
  ASSERT_TRUE(object && array);
  EXPECT_EQ(*object, *array);
  EXPECT_EQ(*object, (Outbound{42, "HK 1", "ss://x", "share"}));

  auto short_array = parse_outbound(R"([42,"HK 1","ss://x"])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(message_of(short_array.error()), "invalid length 3, expected struct Outbound with 4 elements");

  // Equal values do not make a repeated member acceptable.
  auto twice = parse_outbound(R"({"id":1,"tag":"a","tag":"a","settings":"s","type":"t"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(message_of(twice.error()), "duplicate field `tag`");
}

TEST(JsonDocument, SurroundingsAndLimits) {
  const std::string line = R"({"id":1,"tag":"a","settings":"s","type":"t"})";
  EXPECT_TRUE(parse_outbound(" \t\r\n" + line + " \n\t\r"));

  auto trailing = parse_outbound(line + " x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().text(), "trailing characters at line 1 column 46");
  EXPECT_FALSE(parse_outbound(line + line));
  EXPECT_FALSE(parse_outbound("\xEF\xBB\xBF" + line));
  EXPECT_FALSE(parse_outbound(""));
  EXPECT_FALSE(parse_outbound(R"({"id":1,"tag":"a","settings":"s","type":"t")"));

  // Unknown members are skipped but must be well formed; nesting is bounded.
  auto nested = [&](std::size_t depth) {
    return R"({"id":1,"tag":"a","settings":"s","type":"t","x":)" + std::string(depth, '[') + std::string(depth, ']') +
           "}";
  };
  EXPECT_TRUE(parse_outbound(nested(127)));
  auto deep = parse_outbound(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(message_of(deep.error()), "recursion limit exceeded");
  EXPECT_FALSE(parse_outbound(R"({"id":1,"tag":"a","settings":"s","type":"t","x":[1,}])"));
}

TEST(JsonDocument, ErrorsNameLineAndColumn) {
  auto missing = parse_outbound("{\n  \"id\": 1,\n  \"tag\": \"a\"\n}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "missing field `settings` at line 4 column 1");
  auto wrong = parse_outbound("{\"id\": \"1\"}");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "invalid type: string \"1\", expected i64 at line 1 column 10");
}

}  // namespace
}  // namespace kelvra::config
