// The test account service as the service's reporter and a plain HTTPS client see it:
// the reporter talks to the demo account's report paths, and the program answers curl
// with an encrypted envelope only when curl presents the test client certificate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/account/account_reporter.hpp"
#include "core/account/body_cipher.hpp"
#include "tests/support/account_server.hpp"
#include "tests/support/async.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelvra::account {
namespace {

using namespace std::chrono_literals;

// The environment is set before the server and the reporter are built, and the CA setting is
// removed at the end so that later tests in this process do not inherit it. Three reports go out
// in a fixed order, and the assertions index the server's log by that order.
TEST(AccountServiceTest, ReporterUsesTheDemoAccountsReportPaths) {
  test::TestPki pki;
  ASSERT_TRUE(pki.ok());
  ::setenv("KELVRA_ACCOUNT_CA_FILE", pki.ca.cert.c_str(), 1);
  // A proxy setting could route the loopback requests elsewhere, and a path override would replace
  // the default targets that the assertions name.
  for (auto name : {"https_proxy", "HTTPS_PROXY", "KELVRA_ACCOUNT_FLOW_PATH", "KELVRA_ACCOUNT_TRACE_PATH"})
    ::unsetenv(name);
  // The interface's endpoints want a client certificate; the reports are served without.
  test::AccountServer server(
      pki, test::AccountServerOptions{.require_client_cert = true, .reports_without_client_cert = true});
  ReporterOptions options;  // the default report paths
  options.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)); };
  // Both quota figures count KiB, while usage is reported in bytes. The starting sum is therefore
  // 15 * 1024000 KiB.
  AccountReporter reporter(server.url(), {"did", "pc", "12", "1.0", std::nullopt, "linux"},
                           {10001, 10 * 1024000, 5 * 1024000}, options);

  // 1024000 bytes are 1000 KiB, so the request carries flow 1000 and the remaining total falls by
  // 1000. A report changes the stored quota, unlike a plain charge_usage call.
  EXPECT_EQ(*test::run_sync(reporter.report_line_flow(1, 1024000)), "ok");
  EXPECT_EQ(reporter.remaining_quota().total, 15 * 1024000 - 1000);
  EXPECT_EQ(*test::run_sync(reporter.report_trace(1, "network,e:down")), "ok");
  // The scenario is loaded while the server runs, so the same trace path that just answered "ok"
  // now answers "Terminal", and the reporter must hand that text back unchanged.
  server.load_scenario({{"trace_answer", "Terminal"}});
  EXPECT_EQ(*test::run_sync(reporter.report_trace(1, "x")), "Terminal");
  const auto log = server.requests();
  // This has to be an ASSERT, because the lines below index into the log and would read past its
  // end if a request were absent.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].target, "/api_v2/flow/report");
  EXPECT_EQ(log[0].json["flow"], 1000);
  EXPECT_EQ(log[1].target, "/api_v2/tracing");
  // The server asks for client certificates in general. The absent one here shows that the report
  // was served through the exemption and not because the reporter presented one.
  EXPECT_FALSE(log[0].client_certificate);

  if (test::have_program("curl")) {
    // The same server gets an interface request without a certificate. The body goes to /dev/null
    // and -w prints the status, so the captured output is just the code: the connection succeeds
    // and the refusal comes as an HTTP 403.
    const auto refused =
        test::run_program({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10", "--cacert",
                           pki.ca.cert.string(), "--data-binary", "x", server.ip_url() + "/api_v2/user_info"});
    EXPECT_EQ(refused.out, "403");
  }
  ::unsetenv("KELVRA_ACCOUNT_CA_FILE");
}

// Runs the service as a separate process, so files, command-line options and the port line are the
// only links between it and the test. The requests follow in a set order because the log check
// near the end expects user_info to be the first one.
TEST(AccountServiceTest, ProgramAnswersCurlOnlyWithTheClientCertificate) {
  if (!test::have_program("curl") || !test::have_program("openssl")) GTEST_SKIP() << "curl or openssl missing";
  const kelvra::test::TempDir temp("kelvra-account-program");
  const std::string& dir = temp.path();
  // The temporary stream closes at the end of this statement, so the scenario is completely
  // written before the program is started with its path.
  std::ofstream(dir + "/scenario.json") << R"({"answers": {"/api_v2/user_login": {"code": 1023, "msg": "limit"}},
                                               "ss_links": ["ss://YWVzLTI1Ni1nY206cHc@127.0.0.1:1"],
                                               "dns": {"secure": "127.0.0.1:2", "bare": "127.0.0.1:3"}})";
  // The program and this test share this process's test key.
  test::install_test_body_key();
  // The key must be installed first: getenv returns null for an unset variable, and a std::string
  // cannot be built from null.
  const std::string key_file = std::getenv("KELVRA_BODY_KEY_FILE");
  // It binds a port of its own choosing and names it in its first line.
  test::ChildProcess service({KELVRA_BINARY_DIR "/tests/kelvra_test_account_service", "--port", "0", "--pki-dir",
                              dir + "/pki", "--body-key-file", key_file, "--scenario", dir + "/scenario.json", "--log",
                              dir + "/requests.log"});
  ASSERT_TRUE(service.started());
  const std::string listening_on = "listening https://127.0.0.1:";
  // With port 0 the real port is known only from this line, so waiting for it also ensures that no
  // request is sent before the program has announced its address.
  const auto listening = service.wait_for_line(listening_on);
  ASSERT_TRUE(listening) << service.output();
  // The digits start right after the prefix, and stoul stops at the first character that is not a
  // digit.
  const auto port = static_cast<std::uint16_t>(std::stoul(listening->substr(listening_on.size())));

  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/api_v2/user_info";
  const std::string body = encrypt_text(R"({"uid":10001,"device_info":{"did":"d"}})");
  // Neither the URL nor the certificate is in the shared arguments. The last curl call can thus
  // differ from the first in the certificate alone.
  const std::vector<std::string> common{"curl",
                                        "-sS",
                                        "--max-time",
                                        "10",
                                        "--cacert",
                                        dir + "/pki/ca.pem",
                                        "--data-binary",
                                        body,
                                        "-H",
                                        "content-type: application/json"};

  auto with_cert = common;
  with_cert.insert(with_cert.end(), {"--cert", dir + "/pki/client.pem", "--key", dir + "/pki/client.key", url});
  const auto answer = test::run_program(with_cert);
  ASSERT_TRUE(answer.ok()) << answer.err;
  auto plain = decrypt_text(answer.out);
  ASSERT_TRUE(plain.has_value()) << answer.out;
  // The answer is readable only after decryption with the shared key. The uid it returns is the
  // one sent in the encrypted request.
  const auto envelope = nlohmann::json::parse(*plain);
  EXPECT_EQ(envelope["code"], 0);
  EXPECT_EQ(envelope["data"]["uid"], 10001);

  auto scripted = common;
  scripted.insert(scripted.end(), {"--cert", dir + "/pki/client.pem", "--key", dir + "/pki/client.key",
                                   "https://127.0.0.1:" + std::to_string(port) + "/api_v2/user_login"});
  const auto limited = test::run_program(scripted);
  ASSERT_TRUE(limited.ok()) << limited.err;
  const auto limited_envelope = nlohmann::json::parse(decrypt_text(limited.out).value_or("null"));
  // The scenario's code and message come back inside the encrypted envelope, so a scripted refusal
  // still travels as an ordinary answer.
  EXPECT_EQ(limited_envelope["code"], 1023);
  EXPECT_EQ(limited_envelope["msg"], "limit");

  // The scenario's line and name servers replace the demo account's.
  const auto ask = [&](const std::string& path) {
    // Each call works on its own copy, since appending to the shared list would carry one
    // request's URL into the next.
    auto command = common;
    command.insert(command.end(), {"--cert", dir + "/pki/client.pem", "--key", dir + "/pki/client.key",
                                   "https://127.0.0.1:" + std::to_string(port) + path});
    const auto reply = test::run_program(command);
    return nlohmann::json::parse(decrypt_text(reply.out).value_or("null"));
  };
  const auto lines = ask("/api_v2/node_list");
  // Exactly one entry proves that the scenario's link took the place of the default lines and was
  // not added to them.
  ASSERT_EQ(lines["data"]["share_node"].size(), 1u) << lines.dump();
  EXPECT_EQ(lines["data"]["share_node"][0]["link"], "ss://YWVzLTI1Ni1nY206cHc@127.0.0.1:1");
  const auto site = ask("/api_v2/settings/site");
  EXPECT_EQ(site["data"]["dns"], nlohmann::json({{"secure", "127.0.0.1:2"}, {"bare", "127.0.0.1:3"}})) << site.dump();

  std::ifstream log(dir + "/requests.log");
  std::string first_line;
  std::getline(log, first_line);
  // The log holds one JSON object per line. With exceptions turned off, a malformed line gives a
  // discarded value and does not throw.
  const auto logged = nlohmann::json::parse(first_line, nullptr, false);
  EXPECT_EQ(logged["target"], "/api_v2/user_info");
  // The log keeps the decrypted body, so this compares the exact text that was passed to
  // encrypt_text above.
  EXPECT_EQ(logged["plain"], R"({"uid":10001,"device_info":{"did":"d"}})");
  EXPECT_EQ(logged["client_certificate"], true);

  // The shared arguments are left out because --data-binary would turn this into a POST. The file
  // is fetched with a plain GET.
  const auto rules = test::run_program({"curl", "-sS", "--max-time", "10", "--cacert", dir + "/pki/ca.pem", "--cert",
                                        dir + "/pki/client.pem", "--key", dir + "/pki/client.key",
                                        "https://127.0.0.1:" + std::to_string(port) + "/files/acl_platform.conf"});
  ASSERT_TRUE(rules.ok()) << rules.err;
  EXPECT_TRUE(rules.out.starts_with("[Rule]")) << rules.out;  // the platform rule file, not encrypted

  auto without_cert = common;
  without_cert.push_back(url);
  const auto refused = test::run_program(without_cert);
  // Without --fail, curl counts any HTTP status as success. A failure with no output therefore
  // means that the exchange broke off before an answer, unlike the 403 in the test above.
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(refused.out.empty());

  const auto bad = test::run_program({KELVRA_BINARY_DIR "/tests/kelvra_test_account_service", "--bogus"});
  // An unknown option ends the program with status 2 and does not start a server.
  EXPECT_EQ(bad.status, 2);
}

}  // namespace
}  // namespace kelvra::account
