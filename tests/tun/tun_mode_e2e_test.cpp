// TUN mode end to end (root): the engine's "dns" and "tun" inbounds run in a client
// namespace, the line (ss-server -u), a name server (unbound), a web origin and a UDP
// echo run in a server namespace. Applications in the client namespace know nothing
// of the engine: their traffic reaches it through the adapter's routes and DNS.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/config/config.hpp"
#include "core/engine/build_inbounds.hpp"
#include "core/engine/engine_run.hpp"
#include "core/inbound/tun/tun_inbound.hpp"
#include "core/outbound/server_link.hpp"
#include "core/routing/context.hpp"
#include "core/runtime/runtime.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/tun/namespace_lab.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::NamespaceLab;
using test::RunResult;

constexpr const char* kLink = "ss://YWVzLTI1Ni1nY206a2VsdnJhLXR1bi10ZXN0@192.0.2.2:8388";
constexpr const char* kConfig = R"({
  "log": {"level": "info", "output": "none"},
  "acl": {"main_rule_name": "default.conf"},
  "dns": {"platform": {"secure": "192.0.2.2", "bare": "192.0.2.2"},
          "local_dns": {"strategy": "fake_dns", "direct_dns": "192.0.2.2:5353", "proxy_dns": null}},
  "ctl": {"report_flow": false, "report_log": false, "proxy_mode": 1}
})";
constexpr const char* kRules =
    "[Rule]\n"
    "DOMAIN,direct.test,DIRECT\n"
    "DOMAIN,blocked.test,REJECT\n"
    "FINAL,PROXY\n";

// The same lab with the "proxy" strategy: every question goes to unbound through a line
// whose server (on the origin's address, port 8389) lies outside the client's directly
// connected subnet, so only the adapter's routes cover it. Traffic to it that enters the
// adapter is refused by rule: the engine's own sockets must leave through the physical
// interface.
constexpr const char* kOutsideLink = "ss://YWVzLTI1Ni1nY206a2VsdnJhLXR1bi10ZXN0@198.51.100.10:8389";
constexpr const char* kProxyDnsConfig = R"({
  "log": {"level": "info", "output": "none"},
  "acl": {"main_rule_name": "default.conf"},
  "dns": {"platform": {"secure": "192.0.2.2", "bare": "192.0.2.2"},
          "local_dns": {"strategy": "proxy", "proxy_dns": "192.0.2.2"}},
  "ctl": {"report_flow": false, "report_log": false, "proxy_mode": 1}
})";
constexpr const char* kProxyDnsRules =
    "[Rule]\n"
    "IP-CIDR,198.51.100.10/32,REJECT\n"
    "FINAL,PROXY\n";

struct LabSetup {
  const char* config;
  const char* link;
  const char* rules;
};
constexpr LabSetup kFakeDnsLab{kConfig, kLink, kRules};
constexpr LabSetup kProxyDnsLab{kProxyDnsConfig, kOutsideLink, kProxyDnsRules};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The engine's TUN-mode inbounds, run by a runtime whose threads live in `ns`.
class TunEngine {
 public:
  TunEngine(std::string ns, std::filesystem::path rpath, LabSetup setup)
      : ns_(std::move(ns)), rpath_(std::move(rpath)), setup_(setup) {
    thread_ = std::thread([this] { main(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, test::kReadyLimit, [&] { return built_ || ended_; });
  }
  ~TunEngine() { stop(); }

  bool running() {
    std::lock_guard lock(mutex_);
    return built_ && !ended_;
  }
  std::string failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  std::shared_ptr<const tun::NatTable> nat() {
    std::lock_guard lock(mutex_);
    return nat_;
  }
  // Ends the run; returns once its runtime is gone.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void main() {
    if (!NamespaceLab::enter(ns_)) return end_with("cannot enter the namespace");
    auto config = config::read_config(setup_.config);
    if (!config) return end_with(config.error().text());
    auto context =
        routing::build_app_context(routing::default_socket_options(::if_nametoindex("veth0")), rpath_, *config);
    if (!context) return end_with(context.error().text());
    auto link = outbound::parse_server_link(setup_.link);
    if (!link) return end_with(link.error().text());
    auto focus = std::make_shared<proxy::FocusSlot>();
    focus->store(std::make_shared<const proxy::FocusOutbound>(proxy::FocusOutbound{"line", std::move(*link)}));
    runtime::Runtime runtime;  // its workers are created here, inside the namespace
    runtime::TaskHandle run = runtime::spawn(runtime.executor(), serve(*context, focus));
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || ended_; });
    lock.unlock();
    run.abort();
    lock.lock();
    changed_.wait_for(lock, test::kReadyLimit, [&] { return ended_; });
  }

  asio::awaitable<void> serve(std::shared_ptr<routing::AppContext> context, std::shared_ptr<proxy::FocusSlot> focus) {
    struct Ended {
      TunEngine* self;
      ~Ended() { self->end_with({}); }
    } ended{this};
    std::vector<inbound::Inbound> inbounds{inbound::Inbound{"dns", "127.0.0.1", std::nullopt, 1053, 2},
                                           inbound::Inbound{"tun", std::nullopt, "/dev/net/tun", std::nullopt, 3}};
    auto build = engine::build_inbounds(std::move(inbounds), context, focus);
    auto built = co_await std::move(build);
    if (!built) {
      end_with(built.error().text());
      co_return;
    }
    {
      std::lock_guard lock(mutex_);
      if (auto* server = dynamic_cast<tun::TunInbound*>(built->tun.get())) nat_ = server->translation_table();
      built_ = true;
    }
    changed_.notify_all();
    auto run = engine::run_inbounds(std::move(*built));
    (void)co_await std::move(run);
  }

  void end_with(const std::string& failure) {
    {
      std::lock_guard lock(mutex_);
      if (!ended_ && failure_.empty()) failure_ = failure;
      ended_ = true;
    }
    changed_.notify_all();
  }

  std::string ns_;
  std::filesystem::path rpath_;
  LabSetup setup_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool built_ = false;
  bool ended_ = false;
  bool stop_ = false;
  std::string failure_;
  std::shared_ptr<const tun::NatTable> nat_;
};

// The lab, its peers and the engine, shared by the tests of one process. Questions
// that the engine's DNS server answers directly (all but A, AAAA, HTTPS and SVCB) go to
// a name server that never answers.
struct Lab {
  explicit Lab(LabSetup lab_setup = kFakeDnsLab) : setup(lab_setup) {}

  LabSetup setup;
  kelvra::test::TempDir temp{"kelvra-tun-lab"};
  std::filesystem::path dir = temp.path();
  NamespaceLab namespaces;
  std::vector<std::unique_ptr<test::ChildProcess>> peers;
  std::unique_ptr<TunEngine> engine;
  std::string file_sha256;

  ~Lab() {
    engine.reset();
    peers.clear();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  const std::string& client() const { return namespaces.client(); }
  const std::string& server() const { return namespaces.server(); }

  std::string set_up() {
    if (!namespaces.ready()) return "the namespaces could not be made";
    write_files();
    namespaces.set_name_server(server(), test::kServerAddress);
    namespaces.set_name_server(client(), "10.10.0.2");
    const std::string origin = test::kOriginAddress;
    // The ports are fixed: the server namespace is the test's own.
    using test::Serves;
    const std::pair<std::vector<std::string>, std::pair<std::uint16_t, Serves>> programs[] = {
        {{"unbound", "-d", "-c", (dir / "unbound.conf").string()}, {53, Serves::TcpAndUdp}},
        {{"ss-server", "-s", test::kServerAddress, "-p", "8388", "-k", "kelvra-tun-test", "-m", "aes-256-gcm", "-u"},
         {8388, Serves::TcpAndUdp}},
        {{"ss-server", "-s", origin, "-p", "8389", "-k", "kelvra-tun-test", "-m", "aes-256-gcm", "-u"},
         {8389, Serves::TcpAndUdp}},
        {{"python3", "-m", "http.server", "8080", "--bind", origin, "--directory", (dir / "www").string()},
         {8080, Serves::Tcp}},
        {{"socat", "UDP4-RECVFROM:9000,bind=" + origin + ",fork", "PIPE"}, {9000, Serves::Udp}},
        // The name server for direct answers hears every question and answers none.
        {{"socat", "-u", "UDP4-RECV:5353,bind=" + std::string(test::kServerAddress), "OPEN:/dev/null"},
         {5353, Serves::Udp}},
    };
    for (const auto& [argv, serving] : programs) peers.push_back(NamespaceLab::start(server(), argv));
    for (std::size_t i = 0; i < peers.size(); ++i) {
      const auto [port, what] = programs[i].second;
      if (!peers[i]->wait_serving(port, what))
        return "the peers did not start: " + programs[i].first[0] + " on " + std::to_string(port) + ": " +
               peers[i]->output();
    }
    return start_engine();
  }

  std::string start_engine() {
    engine = std::make_unique<TunEngine>(client(), dir, setup);
    if (!engine->running()) return "the engine did not start: " + engine->failure();
    return {};
  }

  void write_files() {
    std::filesystem::create_directories(dir / "acl");
    std::filesystem::create_directories(dir / "www");
    std::ofstream(dir / "acl" / "default.conf") << setup.rules;
    std::string body(4 << 20, '\0');
    std::mt19937 random(7);
    for (auto& c : body) c = static_cast<char>(random());
    std::ofstream(dir / "www" / "file", std::ios::binary) << body;
    std::ofstream(dir / "www" / "small") << "small\n";
    file_sha256 = sha256_of(dir / "www" / "file");
    std::ofstream(dir / "unbound.conf") << "server:\n"
                                           "  interface: "
                                        << test::kServerAddress
                                        << "\n"
                                           "  port: 53\n  do-ip6: no\n  access-control: 0.0.0.0/0 allow\n"
                                           "  username: \"\"\n  chroot: \"\"\n  directory: \""
                                        << dir.string()
                                        << "\"\n"
                                           "  pidfile: \"\"\n  use-syslog: no\n  logfile: \"\"\n  verbosity: 0\n"
                                           "  module-config: \"iterator\"\n  do-not-query-localhost: no\n"
                                           "  local-data: \"web.test. A "
                                        << test::kOriginAddress
                                        << "\"\n"
                                           "  local-data: \"direct.test. A "
                                        << test::kOriginAddress
                                        << "\"\n"
                                           "  local-data: \"blocked.test. A "
                                        << test::kOriginAddress
                                        << "\"\n"
                                           "  local-data: \"echo.test. A "
                                        << test::kOriginAddress << "\"\n";
  }

  static std::string sha256_of(const std::filesystem::path& file) {
    auto out = test::run_program({"sha256sum", file.string()}).out;
    return out.substr(0, out.find(' '));
  }
};

Lab* lab = nullptr;
std::string lab_failure;

class TunMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lab_failure = NamespaceLab::missing({"ss-server", "unbound", "socat", "curl", "dig", "python3", "sha256sum"});
    if (!lab_failure.empty()) return;
    lab = new Lab;
    lab_failure = lab->set_up();
  }
  static void TearDownTestSuite() {
    delete lab;
    lab = nullptr;
  }
  void SetUp() override {
    if (lab == nullptr) {
      GTEST_SKIP() << lab_failure;
    }
    ASSERT_TRUE(lab_failure.empty()) << lab_failure;
    if (!lab->engine || !lab->engine->running()) {
      ASSERT_EQ(lab->start_engine(), "");
    }
  }

  static RunResult client(std::vector<std::string> argv) { return NamespaceLab::run(lab->client(), std::move(argv)); }

  static std::string dig(const std::string& name, const std::string& type = "A") {
    auto out = client({"dig", "@10.10.0.2", "+short", "+tries=1", "+timeout=15", type, name}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Fetches `url` in the client namespace; the exit status of curl and the body's sha256.
  static std::pair<int, std::string> fetch(const std::string& url) {
    const auto target = lab->dir / "fetched";
    std::filesystem::remove(target);
    auto result = client({"curl", "-s", "--max-time", "20", "-o", target.string(), url});
    return {result.status, result.status == 0 ? Lab::sha256_of(target) : ""};
  }

  static std::string udp_echo(const std::string& host) {
    return client({"sh", "-c", "echo ping-" + host + " | socat -T 3 - UDP4:" + host + ":9000"}).out;
  }
};

TEST_F(TunMode, CarriesTcpByRuleWithFakeAddressesFromTheAdapterDns) {
  // Names come back as fake addresses through the adapter's DNS address.
  EXPECT_TRUE(dig("web.test").starts_with("198.18.")) << dig("web.test");

  // Through the line: only the name reaches ss-server, which resolves it itself.
  auto [status, sha] = fetch("http://web.test:8080/file");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sha, lab->file_sha256);

  // DIRECT by rule, leaving through the physical interface.
  std::tie(status, sha) = fetch("http://direct.test:8080/file");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sha, lab->file_sha256);

  // REJECT by rule fails at once, not at curl's limit of 20 s (the bound leaves room for
  // a loaded machine).
  const auto start = Clock::now();
  std::tie(status, sha) = fetch("http://blocked.test:8080/file");
  EXPECT_NE(status, 0);
  EXPECT_LT(seconds_since(start), 10.0);
}

TEST_F(TunMode, CarriesUdpThroughTheLineAndDirect) {
  EXPECT_EQ(udp_echo("echo.test"), "ping-echo.test\n");
  EXPECT_EQ(udp_echo("direct.test"), "ping-direct.test\n");
}

TEST_F(TunMode, AnUnansweredQuestionCostsOnlyItself) {
  struct Slow {
    double took;
    Clock::time_point ended;
    std::string answer;
  };
  auto slow = std::async(std::launch::async, [] {
    const auto start = Clock::now();
    auto answer = client({"dig", "@10.10.0.2", "+tries=1", "+timeout=20", "TXT", "x.slow.test"}).out;
    return Slow{seconds_since(start), Clock::now(), answer};
  });
  std::this_thread::sleep_for(300ms);  // the slow question goes first
  // Meanwhile questions and a transfer go on: all of them are done while the unanswered
  // question still waits (a time measured against it holds on a loaded machine too).
  for (int i = 0; i < 3; ++i) {
    const auto fake = dig("web.test");
    EXPECT_TRUE(fake.starts_with("198.18.")) << fake;
  }
  auto [status, sha] = fetch("http://web.test:8080/file");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sha, lab->file_sha256);
  const auto others_done = Clock::now();

  const auto [took, ended, answer] = slow.get();
  EXPECT_LT(others_done, ended) << "the other questions and the transfer waited for the unanswered one";
  EXPECT_GE(took, 8.0) << answer;
  EXPECT_LT(took, 20.0) << answer;
  EXPECT_NE(answer.find("status:"), std::string::npos) << answer;  // an answer, not a dig timeout
}

// Raw IPv4 packets the parser must drop: a TCP segment with a wrong checksum, a cut
// TCP header, an unknown protocol.
void send_ipv4_noise() {
  const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  ASSERT_GE(fd, 0);
  auto send = [&](std::uint8_t protocol, std::vector<std::uint8_t> payload, const char* destination) {
    std::vector<std::uint8_t> packet(20);
    packet[0] = 0x45;
    packet[8] = 64;
    packet[9] = protocol;
    ::inet_pton(AF_INET, "10.10.0.10", &packet[12]);
    ::inet_pton(AF_INET, destination, &packet[16]);
    packet.insert(packet.end(), payload.begin(), payload.end());
    const auto total = static_cast<std::uint16_t>(packet.size());
    packet[2] = static_cast<std::uint8_t>(total >> 8);
    packet[3] = static_cast<std::uint8_t>(total);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    ::inet_pton(AF_INET, destination, &to.sin_addr);
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  std::vector<std::uint8_t> syn(20, 0);
  syn[0] = 0x30, syn[1] = 0x39, syn[3] = 80, syn[12] = 0x50, syn[13] = 0x02, syn[16] = 0xde, syn[17] = 0xad;
  for (int i = 0; i < 20; ++i) {
    send(IPPROTO_TCP, syn, "198.18.200.1");
    send(IPPROTO_TCP, {0x30, 0x39, 0, 80, 0, 0}, "198.18.200.2");
    send(200, {1, 2, 3, 4, 5}, "198.18.200.3");
  }
  ::close(fd);
}

// IPv6 through the adapter: datagrams and SYNs, which the TUN path does not carry.
void send_ipv6_noise() {
  for (int i = 0; i < 20; ++i) {
    const int udp = ::socket(AF_INET6, SOCK_DGRAM, 0);
    const int tcp = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<std::uint16_t>(5000 + i));
    ::inet_pton(AF_INET6, "2001:db8:77::1", &to.sin6_addr);
    ::sendto(udp, "noise", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    (void)::connect(tcp, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(udp);
    ::close(tcp);
  }
}

// One short HTTP exchange with `address`:8080 from the calling thread; true when the
// whole answer came.
bool get_small(asio::io_context& io, const asio::ip::address& address) {
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({address, 8080}, ec);
  if (ec) return false;
  const std::string request = "GET /small HTTP/1.0\r\n\r\n";
  asio::write(socket, asio::buffer(request), ec);
  if (ec) return false;
  std::string answer;
  asio::read(socket, asio::dynamic_buffer(answer), ec);
  return answer.ends_with("small\n");
}

TEST_F(TunMode, SurvivesNoiseAndEmptiesTheTableAfterSequentialConnections) {
  ASSERT_EQ(client({"ip", "-6", "addr", "add", "2001:db8:77::10/64", "dev", "kelvra", "nodad"}).status, 0);
  NamespaceLab::on_thread_in(lab->client(), [] {
    send_ipv4_noise();
    send_ipv6_noise();
  });
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(lab->engine->running()) << lab->engine->failure();

  const auto fake = asio::ip::make_address(dig("web.test"));
  auto nat = lab->engine->nat();
  ASSERT_TRUE(nat);
  int fetched = 0;
  NamespaceLab::on_thread_in(lab->client(), [&] {
    asio::io_context io;
    for (int i = 0; i < 500; ++i) fetched += get_small(io, fake) ? 1 : 0;
  });
  EXPECT_EQ(fetched, 500);
  EXPECT_TRUE(test::wait_until([&] { return nat->size() == 0; })) << nat->size() << " flows left";
  EXPECT_TRUE(lab->engine->running());
}

TEST_F(TunMode, StoppingTheRunRemovesTheAdapterAndItsRoutes) {
  auto routes = client({"ip", "route", "show"}).out;
  EXPECT_NE(routes.find("0.0.0.0/1 dev kelvra"), std::string::npos) << routes;
  EXPECT_NE(routes.find("128.0.0.0/1 dev kelvra"), std::string::npos) << routes;

  lab->engine->stop();
  EXPECT_NE(client({"ip", "link", "show", "kelvra"}).status, 0);
  routes = client({"ip", "route", "show"}).out;
  EXPECT_EQ(routes.find("kelvra"), std::string::npos) << routes;
  EXPECT_EQ(routes.find("0.0.0.0/1"), std::string::npos) << routes;
  // The namespace's own routes are as before.
  routes = client({"ip", "route", "get", test::kOriginAddress}).out;
  EXPECT_NE(routes.find("via 192.0.2.2 dev veth0"), std::string::npos) << routes;
}

Lab* proxy_lab = nullptr;
std::string proxy_lab_failure;

class TunModeProxyDns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    proxy_lab_failure = NamespaceLab::missing({"ss-server", "unbound", "socat", "dig", "python3", "sha256sum"});
    if (!proxy_lab_failure.empty()) return;
    proxy_lab = new Lab(kProxyDnsLab);
    proxy_lab_failure = proxy_lab->set_up();
  }
  static void TearDownTestSuite() {
    delete proxy_lab;
    proxy_lab = nullptr;
  }
  void SetUp() override {
    if (proxy_lab == nullptr) {
      GTEST_SKIP() << proxy_lab_failure;
    }
    ASSERT_TRUE(proxy_lab_failure.empty()) << proxy_lab_failure;
  }
};

// The DNS upstream's sockets to the line are pinned to the physical interface: its
// questions reach the line directly, never through the adapter (where the rules refuse
// the line's address).
TEST_F(TunModeProxyDns, UpstreamToALineOutsideTheSubnetBypassesTheAdapter) {
  for (const char* name : {"web.test", "echo.test"}) {
    const auto start = Clock::now();
    auto answer =
        NamespaceLab::run(proxy_lab->client(), {"dig", "@10.10.0.2", "+short", "+tries=1", "+timeout=10", name}).out;
    EXPECT_EQ(answer, std::string(test::kOriginAddress) + "\n") << name;
    EXPECT_LT(seconds_since(start), 8.0) << name;  // not dig's limit of 10 s
  }
  // The origin's address itself is refused when an application sends to it.
  EXPECT_NE(NamespaceLab::run(proxy_lab->client(), {"sh", "-c", "echo x | socat -T 2 - UDP4:198.51.100.10:9000"}).out,
            "x\n");
}

}  // namespace
}  // namespace kelvra
