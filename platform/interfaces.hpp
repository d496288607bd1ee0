// The network interfaces of the machine and the choice of the default physical one,
// through which the engine's own traffic leaves. An interface index stands in for the
// Windows LUID.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace kelvra::platform {

// Operational states, numbered as IF_OPER_STATUS.
enum class OperStatus : std::uint8_t {
  Up = 1,
  Down = 2,
  Testing = 3,
  Unknown = 4,
  Dormant = 5,
  NotPresent = 6,
  LowerLayerDown = 7
};

// Interface types, numbered as IFTYPE; anything else is Unsupported.
enum class InterfaceType : std::uint16_t {
  Other = 1,
  Ethernet = 6,
  TokenRing = 9,
  Ppp = 23,
  SoftwareLoopback = 24,
  Atm = 37,
  Wireless80211 = 71,
  Tunnel = 131,
  Ieee1394 = 144,
  Unsupported = 0
};

struct AdapterRecord {
  std::string name;
  std::uint32_t index = 0;
  std::vector<boost::asio::ip::address> addresses;
  std::vector<std::uint8_t> hardware_address;  // empty when the interface has none
  OperStatus oper_status = OperStatus::Unknown;
  InterfaceType type = InterfaceType::Unsupported;
  // Backed by a device: /sys/class/net/<name> does not lead under /sys/devices/virtual/.
  bool device_backed = false;
};

enum class InterfaceError : std::uint8_t {
  ListFailed,  // "get interface failed"
  NoMatch,     // "no found match iface"
};
const char* interface_error_text(InterfaceError error);

// Every interface with its unicast addresses, in index order.
std::expected<std::vector<AdapterRecord>, InterfaceError> list_adapters();

// True when the adapter may serve as the default interface: up; not loopback, tunnel
// or an unsupported type; and, unless it is backed by a device, a hardware address of
// at least 4 bytes whose first three are not all zero and whose first byte is none of
// 02, 06 and 0A (the marks of virtual adapters). An adapter without a hardware
// address passes the address test.
bool usable_adapter(const AdapterRecord& adapter);

// The local address the machine would use towards the outside, found by connecting a
// UDP socket to 10.254.254.254 port 1 (which sends nothing).
std::optional<boost::asio::ip::address> probe_local_address();

// The choice among listed adapters: the first usable Ethernet or wireless adapter
// holding the probe address; else the first usable wireless, else the first usable
// Ethernet adapter. Returns its index.
std::expected<std::uint32_t, InterfaceError> choose_default_interface(
    const std::vector<AdapterRecord>& adapters, const std::optional<boost::asio::ip::address>& probe);

std::expected<std::uint32_t, InterfaceError> find_default_interface();

}  // namespace kelvra::platform
