/*
 * Builds and removes a pair of linked network namespaces by running the ip tool, and offers ways
 * to run programs or threads inside them. The constructor sets up the whole network and records
 * only whether all of it worked, so callers check ready() before using the lab. Programs enter a
 * namespace through a command prefix, threads through setns.
 */
#include "tests/tun/namespace_lab.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace kelvra::test {

namespace {

// Takes the arguments without the program name and reports success only for exit status 0.
bool ip(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "ip");
  return run_program(arguments).status == 0;
}

std::filesystem::path netns_etc(const std::string& ns) { return std::filesystem::path("/etc/netns") / ns; }

}  // namespace

// Returns the first thing that is missing, so the caller gets one reason to skip; an empty string
// means the lab can run.
std::string NamespaceLab::missing(const std::vector<std::string>& programs) {
  if (::geteuid() != 0) return "needs root";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "needs /dev/net/tun";
  if (!have_program("ip")) return "needs ip";
  for (const auto& program : programs)
    if (!have_program(program)) return "needs " + program;
  return {};
}

NamespaceLab::NamespaceLab() {
  // The process id in the names keeps test processes that run at the same time apart.
  const auto tag = std::to_string(::getpid());
  client_ = "kvc" + tag;
  server_ = "kvs" + tag;
  // The order matters: namespaces exist before the link joins them, and the default route comes
  // last because its gateway must be reachable over a link that is up and has an address. The
  // chain stops at the first failure and leaves ready_ false.
  ready_ = ip({"netns", "add", client_}) && ip({"netns", "add", server_}) &&
           ip({"link", "add", "veth0", "netns", client_, "address", "00:16:3e:00:00:01", "type", "veth", "peer", "name",
               "veth1", "netns", server_, "address", "00:16:3e:00:00:02"}) &&
           run(client_, {"ip", "link", "set", "lo", "up"}).status == 0 &&
           run(server_, {"ip", "link", "set", "lo", "up"}).status == 0 &&
           run(client_, {"ip", "addr", "add", std::string(kClientAddress) + "/24", "dev", "veth0"}).status == 0 &&
           run(server_, {"ip", "addr", "add", std::string(kServerAddress) + "/24", "dev", "veth1"}).status == 0 &&
           run(server_, {"ip", "addr", "add", std::string(kOriginAddress) + "/32", "dev", "lo"}).status == 0 &&
           run(client_, {"ip", "link", "set", "veth0", "up"}).status == 0 &&
           run(server_, {"ip", "link", "set", "veth1", "up"}).status == 0 &&
           run(client_, {"ip", "route", "add", "default", "via", kServerAddress}).status == 0;
}

NamespaceLab::~NamespaceLab() {
  // Runs after a partly failed setup too, so errors are ignored: a namespace that was not created
  // just makes its delete command fail.
  for (const auto* ns : {&client_, &server_}) {
    ip({"netns", "del", *ns});
    std::error_code ignored;
    std::filesystem::remove_all(netns_etc(*ns), ignored);
  }
}

std::vector<std::string> NamespaceLab::in(const std::string& ns, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"ip", "netns", "exec", ns});
  return argv;
}

RunResult NamespaceLab::run(const std::string& ns, std::vector<std::string> argv) {
  return run_program(in(ns, std::move(argv)));
}

std::unique_ptr<ChildProcess> NamespaceLab::start(const std::string& ns, std::vector<std::string> argv) {
  return std::make_unique<ChildProcess>(in(ns, std::move(argv)));
}

bool NamespaceLab::enter(const std::string& ns) {
  const int fd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // setns moves only the calling thread, and the thread stays there after the descriptor is
  // closed.
  const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return entered;
}

// The extra thread keeps the caller in its own namespace. If entering fails, body does not run at
// all.
void NamespaceLab::on_thread_in(const std::string& ns, const std::function<void()>& body) {
  std::thread worker([&] {
    if (enter(ns)) body();
  });
  worker.join();
}

void NamespaceLab::set_name_server(const std::string& ns, const std::string& address) {
  // The directory must exist before the file is opened. Programs started later through ip netns
  // exec see this file as their /etc/resolv.conf.
  std::filesystem::create_directories(netns_etc(ns));
  std::ofstream(netns_etc(ns) / "resolv.conf") << "nameserver " << address << "\noptions timeout:15 attempts:1\n";
}

}  // namespace kelvra::test
