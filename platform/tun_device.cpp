#include "platform/tun_device.hpp"

// Before linux/if.h, which then leaves out what this one declares.
#include <net/if.h>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/route_netlink.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

extern char** environ;

namespace kelvra::platform {

namespace asio = boost::asio;

PacketDevice::PacketDevice(const asio::any_io_executor& executor, int fd, bool offload)
    : descriptor_(executor, fd), offload_(offload) {}

// Both directions try the descriptor first and wait for readiness only when it has
// nothing to give (or no room): under load a packet then costs one system call and no
// trip through the executor. With offloads the note and the packet go in one call.
asio::awaitable<std::expected<std::size_t, boost::system::error_code>> PacketDevice::read_packet(
    std::span<std::uint8_t> buffer, PacketOffload& offload) {
  offload = {};
  const std::size_t note = offload_ ? sizeof(PacketOffload) : 0;
  std::array<iovec, 2> parts{iovec{&offload, note}, iovec{buffer.data(), buffer.size()}};
  for (;;) {
    const ssize_t n = ::readv(descriptor_.native_handle(), parts.data(), static_cast<int>(parts.size()));
    if (n > 0 && static_cast<std::size_t>(n) <= note) co_return std::unexpected(asio::error::message_size);
    if (n > 0) co_return static_cast<std::size_t>(n) - note;
    if (n == 0) co_return std::unexpected(asio::error::eof);  // the other end is gone
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      co_return std::unexpected(boost::system::error_code(errno, boost::system::system_category()));
    auto [ec] =
        co_await descriptor_.async_wait(asio::posix::descriptor_base::wait_read, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(ec);
  }
}

asio::awaitable<std::expected<std::size_t, boost::system::error_code>> PacketDevice::read_packet(
    std::span<std::uint8_t> buffer) {
  PacketOffload ignored;
  auto read = read_packet(buffer, ignored);
  co_return co_await std::move(read);
}

asio::awaitable<std::expected<void, boost::system::error_code>> PacketDevice::write_packet(
    std::span<const std::uint8_t> packet, const PacketOffload& offload) {
  const std::size_t note = offload_ ? sizeof(PacketOffload) : 0;
  std::array<iovec, 2> parts{iovec{const_cast<PacketOffload*>(&offload), note},
                             iovec{const_cast<std::uint8_t*>(packet.data()), packet.size()}};
  for (;;) {
    const ssize_t n = ::writev(descriptor_.native_handle(), parts.data(), static_cast<int>(parts.size()));
    if (n >= 0) {
      if (static_cast<std::size_t>(n) != note + packet.size()) co_return std::unexpected(asio::error::message_size);
      co_return std::expected<void, boost::system::error_code>{};
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      co_return std::unexpected(boost::system::error_code(errno, boost::system::system_category()));
    auto [ec] =
        co_await descriptor_.async_wait(asio::posix::descriptor_base::wait_write, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(ec);
  }
}

void PacketDevice::close() {
  boost::system::error_code ignored;
  descriptor_.close(ignored);
}

bool run_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

std::string find_program(std::initializer_list<const char*> candidates) {
  for (const char* path : candidates)
    if (::access(path, X_OK) == 0) return path;
  return {};
}

std::string resolvectl_program() { return find_program({"/usr/bin/resolvectl", "/bin/resolvectl"}); }

// Device names go to the kernel and to `resolvectl` as one argument; allow only plain names.
bool valid_name(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ || name.front() == '-') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

constexpr std::uint8_t kHalfDefaultPrefix = 1;
const std::array<asio::ip::address_v4, 2> kHalfDefaultRoutes = {asio::ip::make_address_v4("0.0.0.0"),
                                                                asio::ip::make_address_v4("128.0.0.0")};

}  // namespace

TunDevice::TunDevice(TunSettings settings, std::unique_ptr<PacketDevice> packets)
    : settings_(std::move(settings)), packets_(std::move(packets)) {}

std::expected<std::unique_ptr<TunDevice>, std::string> TunDevice::open(const asio::any_io_executor& executor,
                                                                       const TunSettings& settings) {
  if (!valid_name(settings.name)) return std::unexpected("invalid adapter name");
  if (settings.prefix_length > 32) return std::unexpected("invalid prefix length");
  // The adapter is configured by this process over rtnetlink: a helper program would not
  // get the capability this process may hold only through its own file.
  auto netlink = RouteNetlink::open();
  if (!netlink) return std::unexpected(netlink.error());

  // Only a character device is opened: the node's name comes from the start's settings.
  struct stat node{};
  if (::stat(settings.device_node.c_str(), &node) != 0 || !S_ISCHR(node.st_mode))
    return std::unexpected(settings.device_node + ": not a TUN device node");
  const int fd = ::open(settings.device_node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(settings.device_node + ": " + std::strerror(errno));
  ifreq request{};
  request.ifr_flags = static_cast<short>(IFF_TUN | IFF_NO_PI | (settings.offload ? IFF_VNET_HDR : 0));
  std::strncpy(request.ifr_name, settings.name.c_str(), IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &request) < 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(std::string("TUNSETIFF: ") + std::strerror(err));
  }
  if (settings.offload) {
    const int header_size = sizeof(PacketOffload);
    const unsigned offloads = TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6 | TUN_F_TSO_ECN;
    if (::ioctl(fd, TUNSETVNETHDRSZ, &header_size) < 0 || ::ioctl(fd, TUNSETOFFLOAD, offloads) < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(std::string("TUNSETOFFLOAD: ") + std::strerror(err));
    }
  }

  // From here on the device exists; the destructor undoes whatever was set.
  std::unique_ptr<TunDevice> device(
      new TunDevice(settings, std::make_unique<PacketDevice>(executor, fd, settings.offload)));
  const auto& name = settings.name;
  device->index_ = ::if_nametoindex(name.c_str());
  if (device->index_ == 0) return std::unexpected(name + ": the adapter has no index: " + std::strerror(errno));
  if (auto done = netlink->add_address(device->index_, settings.address, settings.prefix_length); !done)
    return std::unexpected(done.error());
  if (auto done = netlink->set_link(device->index_, settings.mtu, true); !done) return std::unexpected(done.error());
  if (settings.route_all) {
    for (const auto& route : kHalfDefaultRoutes) {
      if (auto done = netlink->add_route(device->index_, route, kHalfDefaultPrefix); !done)
        return std::unexpected(done.error());
      device->routes_added_.push_back(route);
    }
  }
  if (settings.set_system_dns) {
    const auto resolvectl = resolvectl_program();
    // Only where the system offers a way; without it the adapter works all the same.
    if (!resolvectl.empty() && run_program(resolvectl, {"dns", name, settings.dns_server.to_string()})) {
      device->dns_set_ = true;
      run_program(resolvectl, {"domain", name, "~."});
    }
  }
  return device;
}

void TunDevice::undo() {
  const auto& name = settings_.name;
  if (dns_set_) {
    const auto resolvectl = resolvectl_program();
    if (!resolvectl.empty()) run_program(resolvectl, {"revert", name});
    dns_set_ = false;
  }
  if (!routes_added_.empty()) {
    // Closing the device would take its routes too; removing them first leaves no moment
    // in which traffic is routed into an adapter nobody reads. Best effort: the close
    // below removes whatever is left.
    if (auto netlink = RouteNetlink::open())
      for (const auto& route : routes_added_) (void)netlink->delete_route(index_, route, kHalfDefaultPrefix);
    routes_added_.clear();
  }
  // Closing the descriptor removes the (non-persistent) device with its address.
  if (packets_) packets_->close();
}

TunDevice::~TunDevice() { undo(); }

}  // namespace kelvra::platform
