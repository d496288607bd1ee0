// The service end to end on loopback: documents made with a test body key, a local
// ss-server as the line, a local page, a local name server; driven by kelvractl.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "core/account/body_cipher.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/private_file.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_body_key.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// The shell's error output is discarded and the exit status dropped, so callers can judge a
// command only by what it printed. A failed popen also gives an empty string, which looks the same
// as a silent command.
std::string run(const std::string& command) {
  std::array<char, 4096> buffer{};
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  pclose(pipe);
  return out;
}

// `command -v` prints where the program was found and prints nothing when there is none, so an
// empty output means it is missing.
bool on_path(const std::string& program) { return run("command -v " + program) != ""; }

// A refused connection sets `ec` instead of throwing. This sees TCP listeners only: a port bound
// for UDP alone still reads as closed.
bool port_open(std::uint16_t port) {
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

// Returns the child's pid, or -1 when fork fails, a value `stop` accepts. `putenv` keeps the
// pointer it is given instead of copying, which works because the child's copy of `env` stays
// alive until `execvp` replaces the process image.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when `execvp` fails. `_exit` skips the exit handlers and the buffered output
    // inherited from the test process, which `exit` would run and flush a second time.
    _exit(127);
  }
  return pid;
}

// Returns the exit code, or 128 plus the signal number when a signal ended the process, so an
// unhandled SIGTERM (15) gives 143. It returns -1 when there is no process and -2 when the process
// outlasted the wait and had to be killed.
int stop(pid_t pid, int signal = SIGTERM) {
  if (pid <= 0) return -1;
  kill(pid, signal);
  int status = 0;
  std::optional<int> code;
  test::wait_until([&] {
    // With WNOHANG, `waitpid` returns 0 while the child still runs, so `code` stays empty and the
    // wait goes on. Once the child is reaped its pid must not be waited for again, hence the early
    // return below.
    if (waitpid(pid, &status, WNOHANG) == pid) code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code.has_value();
  });
  if (code) return *code;
  kill(pid, SIGKILL);
  // This wait may block, since SIGKILL cannot be ignored, and it reaps the child so that no zombie
  // is left.
  waitpid(pid, &status, 0);
  return -2;
}

// A one-page web server on loopback.
class LocalPage {
 public:
  // Port 0 lets the kernel choose a free port. The acceptor is already listening before the thread
  // starts, so a client may connect as soon as the constructor returns.
  LocalPage() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] {
      for (;;) {
        boost::system::error_code ec;
        tcp::socket s(io_);
        acceptor_.accept(s, ec);
        // An accept error is the loop's only way out, and the destructor relies on it to end the
        // thread.
        if (ec) return;
        asio::streambuf request;
        asio::read_until(s, request, "\r\n\r\n", ec);
        // Content-Length has to equal the body's size: "kelvra-page" is 11 characters.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nkelvra-page";
        asio::write(s, asio::buffer(reply), ec);
      }
    });
  }
  ~LocalPage() {
    // Shutting the listening socket down wakes the blocked accept; closing alone does not.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    // The join comes before the close because the thread uses `acceptor_` until its loop ends.
    thread_.join();
    boost::system::error_code ec;
    acceptor_.close(ec);
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  // Declared before `acceptor_`, which is constructed from it and must be destroyed first.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST(ServiceEndToEnd, ProxyRunThroughALocalShadowsocksServer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (the default interface and the pipe directory)";
  for (const char* p : {"ss-server", "curl", "dig", "dnsmasq"})
    if (!on_path(p)) GTEST_SKIP() << p << " is not installed";
  // The service's ports are fixed, so a foreign listener on one of them would answer the checks
  // below in its place.
  if (port_open(1053) || port_open(1086) || port_open(1088)) GTEST_SKIP() << "the listener ports are taken";

  const kelvra::test::TempDir temp("kelvra-e2e");
  const std::string& dir = temp.path();
  std::filesystem::create_directories(dir + "/root/acl");
  std::ofstream(dir + "/root/acl/default.conf") << "";
  // The file spells the key in hex, 64 digits for 32 bytes, and `key.fill(0xaa)` below builds the
  // same bytes in memory. The two must agree, or the service could not decrypt the env document.
  const test::PrivateFile key_file(std::string(64, 'a'), "body-key", dir);
  account::BodyKey key;
  key.fill(0xaa);
  const std::string env_doc = R"({"host":"https://127.0.0.1:9","rpath":")" + dir +
                              R"(/root","token":"0123456789abcdef",)"
                              R"("user":{"uid":7,"flow":1000000,"pflow":0},)"
                              R"("device":{"did":"d","host":"h","version":"1","app_version":"1","platform":"linux"}})";
  // The name server answers e2e.test from its own table.
  auto dns = test::start_on_free_ports(
      [](const std::vector<std::uint16_t>& ports) {
        // `-k` keeps dnsmasq in the foreground, so the process started is the one that serves. The
        // empty configuration, `--no-resolv` and `--no-hosts` keep the machine's own settings out
        // of the answers.
        return std::vector<std::string>{"dnsmasq",
                                        "-k",
                                        "-C",
                                        "/dev/null",
                                        "--no-resolv",
                                        "--no-hosts",
                                        "--bind-interfaces",
                                        "--listen-address=127.0.0.1",
                                        "-p",
                                        std::to_string(ports[0]),
                                        "--address=/e2e.test/127.0.0.9"};
      },
      {test::Serves::TcpAndUdp});
  ASSERT_TRUE(dns) << dns.error();
  const std::uint16_t dns_port = dns->port();
  const std::string config_doc =
      R"({"log":{"level":"info","output":"console"},"dns":{"platform":{"secure":"127.0.0.1:)" +
      std::to_string(dns_port) + R"(","bare":"127.0.0.1:)" + std::to_string(dns_port) +
      R"("},"local_dns":{"strategy":"proxy","proxy_dns":"127.0.0.1:)" + std::to_string(dns_port) + R"("}}})";
  const test::PrivateFile env_file(account::encrypt_text(env_doc, key), "env", dir);
  const test::PrivateFile config_file(config_doc, "config", dir);

  // The password in a file of mode 0600, not in the arguments. UDP too: the local DNS
  // port asks its name server through the line.
  std::optional<test::PrivateFile> ss_config;
  auto ss = test::start_on_free_ports(
      [&](const std::vector<std::uint16_t>& ports) {
        // `ss_config` lives outside the lambda, so the file is still there when ss-server opens
        // it. If the lambda runs again with another port, `emplace` replaces the earlier file.
        ss_config.emplace(R"({"server":"127.0.0.1","server_port":)" + std::to_string(ports[0]) +
                              R"(,"password":"e2e-pass","method":"aes-256-gcm","mode":"tcp_and_udp"})",
                          "ss", dir);
        return std::vector<std::string>{"ss-server", "-c", ss_config->path()};
      },
      {test::Serves::TcpAndUdp});
  ASSERT_TRUE(ss) << ss.error();
  const std::uint16_t ss_port = ss->port();
  LocalPage page;
  const std::string pipe = dir + "/run/pipe";
  const std::string bin = KELVRA_BINARY_DIR;
  pid_t service =
      start({bin + "/service/kelvra_service", "--env-file", env_file.path(), "--config-file", config_file.path()},
            {"KELVRA_PIPE_PATH=" + pipe, "KELVRA_BODY_KEY_FILE=" + key_file.path(), "KELVRA_LOG_DIR=" + dir});
  // The pipe's appearance is the sign that kelvractl can be used.
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(pipe); }));

  const std::string ctl = bin + "/tools/kelvractl --pipe " + pipe + " ";
  // The method and password must match those given to ss-server above. The temporary stream closes
  // at the end of the statement, so the file is complete before kelvractl reads it.
  std::ofstream(dir + "/line.json")
      << R"({"id":3,"tag":"local","type":"normal","settings":"ss://aes-256-gcm:e2e-pass@127.0.0.1:)" << ss_port
      << R"("})";
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(run(ctl + "--until Started --timeout 60 start-proxy " + dir + "/line.json").ends_with("Started|\n"));
  // Started must not be reported within the first second of the start.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 1s);

  const std::string url = "http://127.0.0.1:" + std::to_string(page.port()) + "/";
  EXPECT_EQ(run("curl -s -m 60 -x socks5h://127.0.0.1:1086 " + url), "kelvra-page");
  EXPECT_EQ(run("curl -s -m 60 -x http://127.0.0.1:1088 " + url), "kelvra-page");
  EXPECT_EQ(run("dig +short +time=20 +tries=1 @127.0.0.1 -p 1053 e2e.test"), "127.0.0.9\n");

  EXPECT_NE(run(ctl + "--until Terminal --timeout 60 stop").find("Terminal|"), std::string::npos);
  // The ports are polled because they may close a little after Terminal is reported.
  EXPECT_TRUE(test::wait_until([] { return !port_open(1086) && !port_open(1088); }));

  // A second run, then SIGTERM: the run is stopped and the service exits with 0.
  EXPECT_TRUE(run(ctl + "--until Started --timeout 60 start-proxy " + dir + "/line.json").ends_with("Started|\n"));
  // Zero proves that the service handled the signal: dying from it would give 143, and having to
  // be killed would give -2.
  EXPECT_EQ(stop(service), 0);
  EXPECT_FALSE(port_open(1086));
}

TEST(ServiceEndToEnd, BadDocumentsExitNonZeroWithoutShowingThem) {
  test::install_test_body_key();  // the service inherits the key's setting
  const std::string bin = KELVRA_BINARY_DIR;
  const auto out = test::run_program({bin + "/service/kelvra_service", "--stdin"}, "not-base64-SECRET\n{}\n");
  EXPECT_NE(out.err.find("code -1"), std::string::npos) << out.err;
  // The marker inside the bad document must not turn up in the error output.
  EXPECT_EQ(out.err.find("SECRET"), std::string::npos);
  EXPECT_EQ(out.status, 1);
  // One line where two documents are expected gives status 2, apart from the 1 of a document that
  // cannot be decoded.
  EXPECT_EQ(test::run_program({bin + "/service/kelvra_service", "--stdin"}, "only-one").status, 2);
}

}  // namespace
}  // namespace kelvra
