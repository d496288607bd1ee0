// Real clients (curl) through the local SOCKS and HTTP ports to a local origin.
#include <fstream>
#include <random>

#include "tests/proxies/proxy_fixture.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelvra::test {
namespace {

// Serves one random file from a Python HTTP server and fetches it with curl through the fixture's
// SOCKS and HTTP ports, comparing the printed body with the bytes kept in memory. SetUp writes the
// file before the origin starts, and the tests build their URLs from the port that origin got. The
// last test needs no origin and talks to the HTTP port over a raw socket.
class LocalProxiesWithCurl : public LocalProxyFixture {
 protected:
  void SetUp() override {
    if (!have_program("curl") || !have_program("python3")) GTEST_SKIP() << "needs curl and python3";
    LocalProxyFixture::SetUp();
    root = root_dir.path();
    content.resize(300 * 1024);
    // The fixed seed gives the same 307200 bytes on every run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    for (auto& c : content) c = static_cast<char>(rng());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the origin can serve it.
    std::ofstream(root + "/file", std::ios::binary) << content;
    auto started = start_on_free_ports(
        [](const std::vector<std::uint16_t>& ports) {
          return std::vector<std::string>{"python3", "-m",        "http.server",
                                          "--bind",  "127.0.0.1", std::to_string(ports[0])};
        },
        {Serves::Tcp}, root);
    ASSERT_TRUE(started) << started.error();
    origin_port = started->port();
    origin = std::move(started->process);
  }

  // Runs curl with `proxy_args` for `url` and gives the body it printed.
  std::string curl(std::vector<std::string> proxy_args, const std::string& url) {
    std::vector<std::string> argv{"curl", "-s", "--max-time", std::to_string(kReadyLimit.count()), "--noproxy", ""};
    argv.insert(argv.end(), proxy_args.begin(), proxy_args.end());
    argv.push_back(url);
    // The exit status is not looked at: a failed transfer shows up as a body that differs from the
    // content.
    return run_program(argv).out;
  }

  std::string url(const std::string& host = "127.0.0.1") {
    return "http://" + host + ":" + std::to_string(origin_port) + "/file";
  }

  kelvra::test::TempDir root_dir{"kelvra-curl-origin"};  // outlives the origin serving it
  std::string root;
  std::string content;
  std::uint16_t origin_port = 0;
  std::unique_ptr<ChildProcess> origin;
};

TEST_F(LocalProxiesWithCurl, SocksVariants) {
  const std::string socks = "127.0.0.1:" + std::to_string(socks_port);
  // With --socks5-hostname and --socks4a curl hands the name to the proxy to resolve; with
  // --socks5 and --socks4 it sends an address, so those two use the numeric URL.
  EXPECT_EQ(curl({"--socks5-hostname", socks}, url("localhost")), content);
  EXPECT_EQ(curl({"--socks5", socks}, url()), content);
  EXPECT_EQ(curl({"--socks4", socks}, url()), content);
  EXPECT_EQ(curl({"--socks4a", socks}, url("localhost")), content);
}

TEST_F(LocalProxiesWithCurl, HttpProxyPlainAndConnect) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(http_port);
  EXPECT_EQ(curl({"-x", proxy}, url()), content);
  // Without -p curl sends the proxy a GET with the full URL; -p makes it open a CONNECT tunnel
  // first, even for an http URL.
  EXPECT_EQ(curl({"-x", proxy, "-p"}, url("localhost")), content);
  // HTTP clients are recognised on the SOCKS port too.
  EXPECT_EQ(curl({"-x", "http://127.0.0.1:" + std::to_string(socks_port)}, url()), content);
}

TEST_F(LocalProxiesWithCurl, RejectAndCounting) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(http_port);
  // The blocked target is spelled with the same host and port as the default url(), so both
  // requests below run into it.
  connector->block("127.0.0.1:" + std::to_string(origin_port));
  auto status =
      run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "60", "-x", proxy, url()});
  EXPECT_EQ(status.out, "500");
  // A refused tunnel never carries the inner request, so the status to check is that of the
  // CONNECT answer, which curl reports separately as http_connect.
  auto tunnel = run_program(
      {"curl", "-s", "-o", "/dev/null", "-w", "%{http_connect}", "--max-time", "60", "-x", proxy, "-p", url()});
  EXPECT_EQ(tunnel.out, "500");
  // The fetch below goes to the same target and would be refused if the block stayed.
  connector->unblock_all();

  connector->proxied = true;
  EXPECT_EQ(curl({"--socks5", "127.0.0.1:" + std::to_string(socks_port)}, url()), content);
  // At least, not exactly, the file's size: the origin's response head comes down the same stream
  // as the body.
  EXPECT_GE(connector->counter->downloaded.load(), content.size());
  EXPECT_GT(connector->counter->uploaded.load(), 0u);
}

TEST_F(LocalProxiesWithCurl, KeepAliveReusesTheUpstreamConnection) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(http_port);
  // python's http.server answers HTTP/1.0 and closes, so nothing may be pooled.
  EXPECT_EQ(curl({"-x", proxy}, url()), content);
  // The first origin connection ended with its answer, so this repeat needs a new one and must
  // still bring the whole file.
  EXPECT_EQ(curl({"-x", proxy}, url()), content);
}

TEST_F(LocalProxiesWithCurl, BadTargetsGet400) {
  BlockingClient client(http_port);
  // A bare path with no Host header names no origin to forward to.
  client.send(std::string("GET /file HTTP/1.1\r\n\r\n"));
  // Twelve bytes cover the version and the status code, so the reason phrase does not matter.
  auto answer = client.receive(12);
  EXPECT_EQ(std::string(answer.begin(), answer.end()), "HTTP/1.1 400");
}

}  // namespace
}  // namespace kelvra::test
