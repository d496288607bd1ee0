#include "platform/interfaces.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace kelvra::platform {
namespace {

using boost::asio::ip::make_address;

AdapterRecord adapter(std::uint32_t index, InterfaceType type, std::vector<std::uint8_t> mac,
                      std::vector<std::string> ips = {}, bool device_backed = false,
                      OperStatus status = OperStatus::Up) {
  AdapterRecord a;
  a.name = "if" + std::to_string(index);
  a.index = index;
  a.type = type;
  a.hardware_address = std::move(mac);
  for (const auto& ip : ips) a.addresses.push_back(make_address(ip));
  a.device_backed = device_backed;
  a.oper_status = status;
  return a;
}

const std::vector<std::uint8_t> kMac{0x00, 0x16, 0x3e, 0x00, 0x00, 0x01};

TEST(DefaultInterface, UsableAdapterFilter) {
  const struct {
    AdapterRecord a;
    bool usable;
  } cases[] = {
      {adapter(1, InterfaceType::Ethernet, {}), true},  // no hardware address
      {adapter(1, InterfaceType::Ethernet, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}), false},
      {adapter(1, InterfaceType::Ethernet, {0x06, 0x11, 0x22, 0x33, 0x44, 0x55}), false},
      {adapter(1, InterfaceType::Ethernet, {0x0A, 0x11, 0x22, 0x33, 0x44, 0x55}), false},
      {adapter(1, InterfaceType::Ethernet, {0x00, 0x00, 0x00, 0x33, 0x44, 0x55}), false},
      {adapter(1, InterfaceType::Ethernet, {0x04, 0x11, 0x22}), false},  // shorter than 4 bytes
      {adapter(1, InterfaceType::Ethernet, {0x04, 0x11, 0x22, 0x33, 0x44, 0x55}), true},
      {adapter(1, InterfaceType::Ethernet, {0x08, 0x11, 0x22, 0x33, 0x44, 0x55}), true},
      // A real network card of a virtual machine keeps its 02 address and is usable.
      {adapter(1, InterfaceType::Ethernet, {0x02, 0xfc, 0x22, 0x33, 0x44, 0x55}, {}, true), true},
      {adapter(1, InterfaceType::Ethernet, kMac, {}, false, OperStatus::Down), false},
      {adapter(1, InterfaceType::SoftwareLoopback, {}), false},
      {adapter(1, InterfaceType::Tunnel, {}), false},
      {adapter(1, InterfaceType::Unsupported, kMac), false},
      {adapter(1, InterfaceType::Ppp, {}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(usable_adapter(c.a), c.usable) << c.a.hardware_address.size();
}

TEST(DefaultInterface, ChoiceByProbeThenWirelessThenEthernet) {
  const auto eth = adapter(2, InterfaceType::Ethernet, kMac, {"192.0.2.10"});
  const auto wifi = adapter(3, InterfaceType::Wireless80211, kMac, {"198.51.100.7"});
  const auto ppp = adapter(4, InterfaceType::Ppp, {}, {"203.0.113.5"});
  const auto eth2 = adapter(5, InterfaceType::Ethernet, kMac);
  const auto probe_eth = make_address("192.0.2.10");
  EXPECT_EQ(choose_default_interface({eth, wifi}, std::nullopt), 3u);                       // no probe: wireless first
  EXPECT_EQ(choose_default_interface({wifi, eth}, probe_eth), 2u);                          // probe on Ethernet wins
  EXPECT_EQ(choose_default_interface({ppp, eth2, wifi}, make_address("203.0.113.5")), 3u);  // PPP passed over
  EXPECT_EQ(choose_default_interface({ppp, eth2}, make_address("203.0.113.5")), 5u);
  EXPECT_EQ(choose_default_interface({ppp}, make_address("203.0.113.5")), std::unexpected(InterfaceError::NoMatch));
  EXPECT_EQ(choose_default_interface({}, std::nullopt), std::unexpected(InterfaceError::NoMatch));
  EXPECT_STREQ(interface_error_text(InterfaceError::NoMatch), "no found match iface");
  EXPECT_STREQ(interface_error_text(InterfaceError::ListFailed), "get interface failed");
}

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// In a namespace of its own: a veth with a fixed, ordinary MAC, and a veth with a
// virtual adapter's MAC that holds the default route. The second is refused, so the
// choice falls back to the first Ethernet adapter.
TEST(DefaultInterface, FoundInANetworkNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  const std::string ns = "kelvra-if-" + std::to_string(getpid());
  ASSERT_EQ(sh("ip netns add " + ns), 0);
  const std::string in = "ip -n " + ns + " ";
  // The peers stay outside, so the namespace holds just the two adapters under test;
  // they go away with the namespace.
  const std::string peer = "kp" + std::to_string(getpid() % 100000);
  bool ok = sh("ip link add " + peer + "a type veth peer name kv0 address 00:16:3e:00:00:01 netns " + ns) == 0 &&
            sh("ip link add " + peer + "b type veth peer name kw0 address 02:16:3e:00:00:02 netns " + ns) == 0 &&
            sh("ip link set " + peer + "a up") == 0 && sh("ip link set " + peer + "b up") == 0 &&
            sh(in + "link set kv0 up") == 0 && sh(in + "link set kw0 up") == 0 &&
            sh(in + "addr add 10.211.0.2/24 dev kv0") == 0 && sh(in + "addr add 10.212.0.2/24 dev kw0") == 0 &&
            sh(in + "route add default via 10.212.0.1 dev kw0") == 0;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = ok ? fork() : -1;
  if (child == 0) {
    // Enter the namespace and mount a sysfs that shows its interfaces.
    int nsfd = open(("/run/netns/" + ns).c_str(), O_RDONLY);
    if (nsfd < 0 || setns(nsfd, CLONE_NEWNET) != 0 || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || umount2("/sys", MNT_DETACH) != 0 ||
        mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
      _exit(2);
    auto index = find_default_interface();
    char name[IF_NAMESIZE] = {};
    if (index) if_indextoname(*index, name);
    (void)!write(fds[1], name, sizeof name);
    _exit(0);
  }
  char name[IF_NAMESIZE] = {};
  if (child > 0) {
    (void)!read(fds[0], name, sizeof name);
    waitpid(child, nullptr, 0);
  }
  close(fds[0]);
  close(fds[1]);
  sh("ip link del " + peer + "a");
  sh("ip link del " + peer + "b");
  sh("ip netns del " + ns);
  ASSERT_TRUE(ok) << "could not set up the namespace";
  EXPECT_STREQ(name, "kv0");
}

}  // namespace
}  // namespace kelvra::platform
