// Plain requests for https URLs through the local HTTP port: the proxy speaks TLS to the
// origin itself, verified against a test CA, and HTTP/2 when the origin chooses it.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/proxies/proxy_fixture.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_pki.hpp"

namespace kelvra::test {
namespace {

// A certificate for "localhost" only (no IP address in it), from the binary's test CA,
// which the forwarder trusts through KELVRA_EXTRA_CA_FILE.
const test::TestCertFiles& origin_cert() {
  static const test::TestCertFiles files =
      test::shared_test_pki().issue("h2-origin", test::TestKeyType::EcdsaP256, {"localhost"});
  return files;
}

class HttpsOrigin : public LocalProxyFixture {
 protected:
  void SetUp() override {
    if (!have_program("nghttpd") || !have_program("openssl")) GTEST_SKIP() << "needs nghttpd and openssl";
    LocalProxyFixture::SetUp();
    root = root_dir.path();
    content.resize(700 * 1024);  // more than one HTTP/2 flow-control window
    std::mt19937 rng(11);
    for (auto& c : content) c = static_cast<char>(rng());
    std::ofstream(root + "/file", std::ios::binary) << content;
    auto started = start_on_free_ports([&](const std::vector<std::uint16_t>& ports) {
      return std::vector<std::string>{
          "nghttpd",         "-v", "-a", "127.0.0.1", "-d", root, std::to_string(ports[0]), origin_cert().key,
          origin_cert().cert};
    });
    ASSERT_TRUE(started) << started.error();
    origin_port = started->port();
    origin = std::move(started->process);
  }

  struct Answer {
    std::string head;
    std::string body;
  };

  // Sends `request` to the HTTP port as it stands (curl would tunnel https with CONNECT)
  // and reads the answer until the proxy closes the connection.
  Answer exchange(const std::string& request) {
    BlockingClient client(http_port);
    client.send(request);
    auto bytes = client.receive(SIZE_MAX, kReadyLimit);
    std::string text(bytes.begin(), bytes.end());
    const auto split = text.find("\r\n\r\n");
    if (split == std::string::npos) return {text, {}};
    return {text.substr(0, split + 2), text.substr(split + 4)};
  }

  std::string authority(const std::string& host) { return host + ":" + std::to_string(origin_port); }

  std::string get(const std::string& host, const std::string& version = "1.1") {
    return "GET https://" + authority(host) + "/file HTTP/" + version + "\r\nHost: " + authority(host) +
           "\r\nConnection: close\r\n\r\n";
  }

  // How many HTTP/2 connections the origin has seen: each opens with the client's
  // SETTINGS frame (the port probe of the set-up never gets that far).
  int origin_connections() {
    std::istringstream text(origin->output());
    int count = 0;
    for (std::string line; std::getline(text, line);)
      count += line.find("recv SETTINGS frame") != std::string::npos && line.find("flags=0x00") != std::string::npos;
    return count;
  }

  kelvra::test::TempDir root_dir{"kelvra-h2-origin"};  // outlives the origin serving it
  std::string root;
  std::string content;
  std::uint16_t origin_port = 0;
  std::unique_ptr<ChildProcess> origin;
};

TEST_F(HttpsOrigin, GetOverHttp2ReusesTheConnection) {
  auto first = exchange(get("localhost"));
  EXPECT_TRUE(first.head.starts_with("HTTP/1.1 200 OK\r\n")) << first.head;
  EXPECT_NE(first.head.find("Content-Length: " + std::to_string(content.size()) + "\r\n"), std::string::npos)
      << first.head;
  EXPECT_NE(first.head.find("Connection: close\r\n"), std::string::npos) << first.head;
  EXPECT_EQ(first.body.size(), content.size());
  EXPECT_TRUE(first.body == content);
  // A second client connection takes the pooled HTTP/2 handle.
  auto second = exchange(get("localhost"));
  EXPECT_TRUE(second.head.starts_with("HTTP/1.1 200 OK\r\n")) << second.head;
  EXPECT_TRUE(second.body == content);
  EXPECT_EQ(origin_connections(), 1);
  EXPECT_NE(origin->output().find(":method: GET"), std::string::npos);
}

TEST_F(HttpsOrigin, HttpOneZeroClientAndUploadOverHttp2) {
  // An HTTP/1.0 client gets an HTTP/1.0 answer.
  auto old = exchange("GET https://" + authority("localhost") + "/file HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(old.head.starts_with("HTTP/1.0 200 OK\r\n")) << old.head;
  EXPECT_TRUE(old.body == content);
  // A request body larger than a flow-control window streams to the origin, in length
  // and in chunked framing.
  auto posted =
      exchange("POST https://" + authority("localhost") + "/file HTTP/1.1\r\nHost: " + authority("localhost") +
               "\r\nConnection: close\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content);
  EXPECT_TRUE(posted.head.starts_with("HTTP/1.1 200 OK\r\n")) << posted.head;
  std::ostringstream chunk_size;
  chunk_size << std::hex << content.size();
  auto chunked =
      exchange("POST https://" + authority("localhost") + "/file HTTP/1.1\r\nHost: " + authority("localhost") +
               "\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk_size.str() + "\r\n" + content +
               "\r\n0\r\n\r\n");
  EXPECT_TRUE(chunked.head.starts_with("HTTP/1.1 200 OK\r\n")) << chunked.head;
  EXPECT_TRUE(chunked.body == content);
  EXPECT_EQ(origin_connections(), 1);
}

TEST_F(HttpsOrigin, WrongHostNameFailsVerification) {
  // The certificate names "localhost" only.
  auto answer = exchange(get("127.0.0.1"));
  EXPECT_TRUE(answer.head.starts_with("HTTP/1.1 500 ")) << answer.head;
}

TEST_F(HttpsOrigin, StalledHttp2OriginIsClosedByThePingTimeout) {
  socks_shared->http->client->h2_timing = {std::chrono::milliseconds(100), std::chrono::milliseconds(200)};
  // Chooses "h2" and then never answers a frame.
  auto stalled = start_on_free_ports([](const std::vector<std::uint16_t>& ports) {
    return std::vector<std::string>{"openssl",
                                    "s_server",
                                    "-quiet",
                                    "-alpn",
                                    "h2",
                                    "-accept",
                                    "127.0.0.1:" + std::to_string(ports[0]),
                                    "-cert",
                                    origin_cert().cert,
                                    "-key",
                                    origin_cert().key};
  });
  ASSERT_TRUE(stalled) << stalled.error();
  const std::uint16_t stalled_port = stalled->port();
  BlockingClient client(http_port);
  const std::string target = "localhost:" + std::to_string(stalled_port);
  client.send("GET https://" + target + "/ HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
  // The request dies with its connection: the client connection ends without a response.
  EXPECT_TRUE(client.closed_by_peer());
}

}  // namespace
}  // namespace kelvra::test
