/*
 * Builds a picture of the machine's interfaces and picks one from it. list_adapters() joins the
 * addresses from getifaddrs with the type, state and hardware details from /sys/class/net into
 * records sorted by index. probe_local_address() lets the kernel's routing name the local address
 * for outgoing traffic, and choose_default_interface() looks for that address among the records
 * usable_adapter() lets through. The choice reads nothing from the system, so it depends on its
 * two arguments alone; find_default_interface() chains the steps.
 */
#include "platform/interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>

namespace kelvra::platform {

namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file is missing or unreadable, so an attribute that cannot be
// read raises no error here.
std::string read_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

OperStatus oper_status_of(const std::string& text) {
  static const std::map<std::string, OperStatus> states{{"up", OperStatus::Up},
                                                        {"down", OperStatus::Down},
                                                        {"testing", OperStatus::Testing},
                                                        {"unknown", OperStatus::Unknown},
                                                        {"dormant", OperStatus::Dormant},
                                                        {"notpresent", OperStatus::NotPresent},
                                                        {"lowerlayerdown", OperStatus::LowerLayerDown}};
  auto it = states.find(text);
  // A state outside the table, including the empty text of an unreadable file, counts as Unknown,
  // which usable_adapter() turns down.
  return it == states.end() ? OperStatus::Unknown : it->second;
}

// From the ARPHRD number in /sys/class/net/<name>/type.
InterfaceType type_of(const fs::path& sys, int arphrd) {
  switch (arphrd) {
    case 1:  // ARPHRD_ETHER
      return fs::exists(sys / "wireless") || fs::exists(sys / "phy80211") ? InterfaceType::Wireless80211
                                                                          : InterfaceType::Ethernet;
    case 512: return InterfaceType::Ppp;
    case 772: return InterfaceType::SoftwareLoopback;
    case 768:    // IPIP
    case 769:    // IPv6-in-IPv6
    case 776:    // SIT
    case 778:    // GRE
    case 823:    // IP6GRE
    case 65534:  // no hardware header: TUN devices
      return InterfaceType::Tunnel;
    case 24: return InterfaceType::Ieee1394;
    case 19: return InterfaceType::Atm;
    case 6: return InterfaceType::TokenRing;
    default: return InterfaceType::Unsupported;
  }
}

// "aa:bb:cc:dd:ee:ff" as bytes; nothing for an empty or unreadable text.
std::vector<std::uint8_t> hardware_address_of(const fs::path& sys) {
  const std::string text = read_line(sys / "address");
  std::vector<std::uint8_t> bytes;
  // Steps three characters per byte, two digits and a separator: "aa:bb" has 5 characters, so i
  // takes 0 and 3 and the loop stops at 6. One bad pair drops the whole address.
  for (std::size_t i = 0; i + 2 <= text.size(); i += 3) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (ec != std::errc{} || end != text.data() + i + 2) return {};
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

}  // namespace

const char* interface_error_text(InterfaceError error) {
  return error == InterfaceError::ListFailed ? "get interface failed" : "no found match iface";
}

std::expected<std::vector<AdapterRecord>, InterfaceError> list_adapters() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::unexpected(InterfaceError::ListFailed);
  std::map<std::string, std::vector<boost::asio::ip::address>> addresses;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr) {
      // Enters the name without adding an address, so an interface that has none still gets a
      // record.
      addresses[it->ifa_name];
      continue;
    }
    auto& entry = addresses[it->ifa_name];
    if (it->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      entry.push_back(boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      boost::asio::ip::address_v6::bytes_type bytes;
      std::copy_n(in6->sin6_addr.s6_addr, 16, bytes.begin());
      // The scope id is kept because a link-local address is ambiguous without its interface.
      entry.push_back(boost::asio::ip::address_v6(bytes, in6->sin6_scope_id));
    }
  }
  ::freeifaddrs(list);

  std::vector<AdapterRecord> adapters;
  try {
    for (auto& [name, ips] : addresses) {
      const fs::path sys = fs::path("/sys/class/net") / name;
      // The address list was taken earlier and the interface may have gone since; a name with no
      // entry here is passed over.
      if (!fs::exists(sys)) continue;
      AdapterRecord a;
      a.name = name;
      a.index = ::if_nametoindex(name.c_str());
      a.addresses = std::move(ips);
      a.hardware_address = hardware_address_of(sys);
      // An all-zero address is dropped only when the kernel gives the address length as 0. This
      // matters for adapters without a device: usable_adapter() refuses zeros there but accepts an
      // empty address. all_of also holds for an empty vector, where clearing changes nothing.
      if (std::ranges::all_of(a.hardware_address, [](std::uint8_t b) { return b == 0; }) &&
          read_line(sys / "addr_len") == "0")
        a.hardware_address.clear();
      a.oper_status = oper_status_of(read_line(sys / "operstate"));
      // Stays -1 when the type cannot be parsed, which type_of() maps to Unsupported.
      int arphrd = -1;
      try {
        arphrd = std::stoi(read_line(sys / "type"));
      } catch (...) {
      }
      a.type = type_of(sys, arphrd);
      const auto device = fs::canonical(sys).string();
      a.device_backed = !device.starts_with("/sys/devices/virtual/");
      adapters.push_back(std::move(a));
    }
  } catch (const std::exception&) {
    // A filesystem error on one interface fails the whole listing instead of giving a partial one.
    return std::unexpected(InterfaceError::ListFailed);
  }
  std::ranges::sort(adapters, {}, &AdapterRecord::index);
  return adapters;
}

bool usable_adapter(const AdapterRecord& a) {
  if (a.oper_status != OperStatus::Up) return false;
  if (a.type == InterfaceType::SoftwareLoopback || a.type == InterfaceType::Tunnel ||
      a.type == InterfaceType::Unsupported)
    return false;
  // The hardware-address marks of virtual adapters say nothing about a real device:
  // network cards of virtual machines carry such addresses too.
  if (!a.device_backed && !a.hardware_address.empty()) {
    const auto& mac = a.hardware_address;
    // Short addresses are refused first, which also keeps the reads of bytes 0 to 2 below in
    // range.
    if (mac.size() < 4) return false;
    if (mac[0] == 0 && mac[1] == 0 && mac[2] == 0) return false;
    if (mac[0] == 0x02 || mac[0] == 0x06 || mac[0] == 0x0A) return false;
  }
  return true;
}

std::optional<boost::asio::ip::address> probe_local_address() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(1);
  ::inet_pton(AF_INET, "10.254.254.254", &remote.sin_addr);
  std::optional<boost::asio::ip::address> result;
  socklen_t length = sizeof local;
  // Connecting a datagram socket makes the kernel pick a route and set the source address, which
  // getsockname() then reads; without a route the result stays empty.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
    result = boost::asio::ip::address_v4(ntohl(local.sin_addr.s_addr));
  ::close(fd);
  return result;
}

// The order of `adapters` breaks ties within a type. Take a usable Ethernet adapter with index 2
// and a usable wireless one with index 3: if the Ethernet adapter holds the probe address the
// result is 2, but with no probe, or one that neither holds, it is 3, because wireless is tried
// first.
std::expected<std::uint32_t, InterfaceError> choose_default_interface(
    const std::vector<AdapterRecord>& adapters, const std::optional<boost::asio::ip::address>& probe) {
  std::vector<const AdapterRecord*> kept;
  for (const auto& a : adapters)
    if (usable_adapter(a)) kept.push_back(&a);
  if (probe) {
    for (const auto* a : kept) {
      if (a->type != InterfaceType::Ethernet && a->type != InterfaceType::Wireless80211) continue;
      if (std::ranges::find(a->addresses, *probe) != a->addresses.end()) return a->index;
    }
  }
  for (auto type : {InterfaceType::Wireless80211, InterfaceType::Ethernet})
    for (const auto* a : kept)
      if (a->type == type) return a->index;
  return std::unexpected(InterfaceError::NoMatch);
}

// A failed probe is no error: it arrives as an empty optional and the choice falls back to the
// order of types.
std::expected<std::uint32_t, InterfaceError> find_default_interface() {
  auto adapters = list_adapters();
  if (!adapters) return std::unexpected(adapters.error());
  return choose_default_interface(*adapters, probe_local_address());
}

}  // namespace kelvra::platform
