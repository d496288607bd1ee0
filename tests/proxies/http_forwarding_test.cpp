// The HTTP forwarder against an origin that answers byte for byte as each case needs:
// interim responses, connections the origin ends or spoils while pooled, the Host the
// origin sees, and the pool's own sweeping and bound.
#include <future>

#include "tests/proxies/proxy_fixture.hpp"
#include "tests/proxies/scripted_origin.hpp"
#include "tests/support/blocking_client.hpp"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string ok(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

class HttpForwarding : public LocalProxyFixture {
 protected:
  std::string get(const ScriptedOrigin& origin, const std::string& path, const std::string& fields = "") {
    BlockingClient client(http_port);
    client.send("GET " + origin.base() + path + " HTTP/1.1\r\n" + fields + "\r\n");
    return read_response(client);
  }
};

// A 100 Continue reaches the client while it holds its body back; the final answer
// follows; a 103 goes on to HTTP/1.1 clients only. The pooled connection then carries
// the next request's own answer, never a left-over one.
TEST_F(HttpForwarding, InterimResponsesPassOnAndTheFinalOneFollows) {
  ScriptedOrigin origin([](OriginConnection& c, int) {
    for (int n = 0;; ++n) {
      const std::string head = c.read_head();
      if (head.empty()) return;
      if (head.find("Expect: 100-continue") != std::string::npos) {
        c.write("HTTP/1.1 100 Continue\r\n\r\n");
        const std::string body = c.read_body(3000);
        c.write(ok("stored " + std::to_string(body.size())));
      } else {
        c.write("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n" + ok("answer " + std::to_string(n)));
      }
    }
  });

  BlockingClient upload(http_port);
  upload.send("POST " + origin.base() +
              "/up HTTP/1.1\r\nHost: x\r\nContent-Length: 3000\r\n"
              "Expect: 100-continue\r\n\r\n");
  EXPECT_EQ(text(upload.receive(25)), "HTTP/1.1 100 Continue\r\n\r\n");  // before any body byte
  upload.send(std::string(3000, 'b'));
  const std::string stored = read_response(upload);
  EXPECT_EQ(stored.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(stored), "stored 3000");

  const std::string hinted = get(origin, "/a");
  EXPECT_EQ(hinted.substr(0, 24), "HTTP/1.1 103 Early Hints");
  EXPECT_NE(hinted.find("Link: </s.css>; rel=preload"), std::string::npos);
  EXPECT_NE(hinted.find("\r\n\r\nHTTP/1.1 200 OK\r\n"), std::string::npos);
  EXPECT_EQ(body_of(hinted), "answer 1");

  BlockingClient old_client(http_port);
  old_client.send("GET " + origin.base() + "/b HTTP/1.0\r\n\r\n");
  const std::string plain = read_response(old_client);
  EXPECT_EQ(plain.substr(0, 15), "HTTP/1.0 200 OK");
  EXPECT_EQ(body_of(plain), "answer 2");
  EXPECT_EQ(origin.accepted(), 1);
}

// An idle pooled connection that the origin has ended, or on which it sent bytes nobody
// asked for, is not handed out again: the next request gets a fresh connection.
TEST_F(HttpForwarding, EndedOrSpoiledPooledConnectionsAreNotReused) {
  struct Case {
    const char* name;
    std::function<void(OriginConnection&)> after_first;
  };
  const Case cases[] = {
      {"origin closed it", [](OriginConnection& c) { c.end(); }},
      {"stray bytes", [](OriginConnection& c) { c.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"); }},
  };
  for (const auto& test_case : cases) {
    std::promise<void> spoiled;
    ScriptedOrigin origin([&](OriginConnection& c, int index) {
      for (int n = 0;; ++n) {
        if (c.read_head().empty()) return;
        c.write(ok("fresh " + std::to_string(index)));
        if (index == 0) {
          test_case.after_first(c);
          spoiled.set_value();
          if (!c.read_head().empty()) c.write(ok("reused"));
          return;
        }
      }
    });
    EXPECT_EQ(body_of(get(origin, "/1")), "fresh 0") << test_case.name;
    spoiled.get_future().wait();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(body_of(get(origin, "/2")), "fresh 1") << test_case.name;
    EXPECT_EQ(origin.accepted(), 2) << test_case.name;
  }
}

// The origin gets the Host of the target, whatever the client sent: another name, none
// at all (HTTP/1.0), or the URI's user information.
TEST_F(HttpForwarding, HostIsTheTargetsAuthority) {
  std::mutex mutex;
  std::vector<std::string> heads;
  ScriptedOrigin origin([&](OriginConnection& c, int) {
    for (;;) {
      const std::string head = c.read_head();
      if (head.empty()) return;
      {
        std::lock_guard lock(mutex);
        heads.push_back(head);
      }
      c.write(ok("h"));
    }
  });
  const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  const std::string requests[] = {
      "GET http://" + authority + "/p HTTP/1.1\r\nHost: elsewhere.example\r\n\r\n",
      "GET http://" + authority + "/p HTTP/1.0\r\n\r\n",
      "GET http://user:secret@" + authority + "/p HTTP/1.1\r\nHost: user:secret@" + authority + "\r\n\r\n",
  };
  for (const auto& request : requests) {
    BlockingClient client(http_port);
    client.send(request);
    EXPECT_EQ(body_of(read_response(client)), "h") << request;
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(heads.size(), 3u);
  for (const auto& head : heads) {
    EXPECT_EQ(head.substr(0, 7), "GET /p ") << head;
    EXPECT_NE(head.find("\r\nHost: " + authority + "\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("elsewhere"), std::string::npos) << head;
    EXPECT_EQ(head.find("secret"), std::string::npos) << head;
  }
}

// Twelve requests at once leave twelve upstream connections: the key keeps eight, and
// once they have been idle past the limit the pool drops them by itself, with no request
// coming to trigger it.
TEST_F(HttpForwarding, PoolHoldsABoundedNumberPerKeyAndSweepsItself) {
  auto offset = std::make_shared<std::atomic<std::int64_t>>(0);
  http_service->client = std::make_shared<http::HttpClient>(
      [offset] { return http::HttpClient::Clock::now() + std::chrono::seconds(offset->load()); });
  constexpr int kRequests = 12;
  std::atomic<int> waiting = 0;
  std::atomic<int> closed = 0;
  ScriptedOrigin origin([&](OriginConnection& c, int) {
    if (c.read_head().empty()) return;
    // Answer only once all requests are in, so that each has a connection of its own.
    ++waiting;
    wait_until([&] { return waiting == kRequests; });
    c.write(ok("k"));
    while (!c.peer_closed(100ms)) {
    }
    ++closed;
  });
  std::vector<std::thread> clients;
  std::atomic<int> answered = 0;
  for (int i = 0; i < kRequests; ++i) clients.emplace_back([&] { answered += body_of(get(origin, "/k")) == "k"; });
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, kRequests);
  EXPECT_EQ(origin.accepted(), kRequests);
  wait_until([&] { return closed >= kRequests - 8; });
  EXPECT_EQ(closed, kRequests - 8);
  EXPECT_EQ(http_service->client->idle_count(), 8u);

  offset->store(21);  // past the idle limit; the sweep comes within its period
  wait_until([&] { return closed == kRequests; });
  EXPECT_EQ(closed, kRequests);
  EXPECT_EQ(http_service->client->idle_count(), 0u);
}

}  // namespace
}  // namespace kelvra::test
