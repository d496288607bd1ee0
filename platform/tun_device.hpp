// The virtual adapter: a Linux TUN device that carries bare IP packets, configured with
// an address, an MTU and optionally the two half-default routes, all undone on close.
// The configuration goes over rtnetlink from this process (platform/route_netlink), so
// CAP_NET_ADMIN held through the program file's capabilities is enough; only the
// optional DNS of the link goes through resolvectl, which does not get that capability.
//
// PacketDevice is the packet side alone and works over any descriptor that keeps
// packet boundaries (a TUN device, a datagram socket pair in tests): one read gives
// one packet, one write sends one packet.
//
// With offloads on, the kernel hands over whole TCP segments of up to 64 KB (which it
// would otherwise cut to the MTU) and leaves transport checksums unfinished; each packet
// then travels with a PacketOffload that says so, in both directions.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/system/error_code.hpp>

namespace kelvra::platform {

// The kernel's note on one packet of an adapter with offloads (the legacy virtio-net
// header, in this byte layout and in host byte order). All zero: a finished packet.
struct PacketOffload {
  static constexpr std::uint8_t kChecksumPartial = 1;

  std::uint8_t flags = 0;
  std::uint8_t segmentation = 0;    // whether and how the packet is one segment of many
  std::uint16_t header_length = 0;  // segmentation only: the headers' length
  std::uint16_t segment_size = 0;   // segmentation only: payload bytes per segment
  // With kChecksumPartial: the transport checksum is summed from `checksum_start` on
  // and stored `checksum_offset` bytes further; its field holds the pseudo-header sum.
  std::uint16_t checksum_start = 0;
  std::uint16_t checksum_offset = 0;

  bool checksum_partial() const { return (flags & kChecksumPartial) != 0; }
};
static_assert(sizeof(PacketOffload) == 10);

class PacketDevice {
 public:
  // Takes ownership of `fd`, which must be non-blocking. `offload`: every packet on the
  // descriptor carries a PacketOffload in front of it.
  PacketDevice(const boost::asio::any_io_executor& executor, int fd, bool offload = false);

  // Reads one packet into `buffer`; returns its length. The end of the descriptor's
  // other side (a socket pair in tests) is eof. `offload` gets the packet's note (all
  // zero without offloads).
  boost::asio::awaitable<std::expected<std::size_t, boost::system::error_code>> read_packet(
      std::span<std::uint8_t> buffer, PacketOffload& offload);
  // The same for callers that take finished packets only (a device without offloads).
  boost::asio::awaitable<std::expected<std::size_t, boost::system::error_code>> read_packet(
      std::span<std::uint8_t> buffer);
  // Writes `packet` as one packet, with `offload` as its note when the device uses
  // offloads. A write that takes fewer bytes fails with message_size: the rest is never
  // sent as a packet of its own.
  boost::asio::awaitable<std::expected<void, boost::system::error_code>> write_packet(
      std::span<const std::uint8_t> packet, const PacketOffload& offload = {});

  void close();
  boost::asio::any_io_executor get_executor() { return descriptor_.get_executor(); }

 private:
  boost::asio::posix::stream_descriptor descriptor_;
  bool offload_;
};

struct TunSettings {
  std::string device_node = "/dev/net/tun";  // the kernel's TUN clone device
  std::string name;                          // at most 15 characters
  boost::asio::ip::address_v4 address;       // the adapter's own address
  std::uint8_t prefix_length = 24;
  std::uint32_t mtu = 1500;
  bool route_all = false;  // route 0.0.0.0/1 and 128.0.0.0/1 through the adapter
  // Point systemd-resolved's DNS for this link at `dns_server` (when resolvectl exists).
  bool set_system_dns = false;
  boost::asio::ip::address_v4 dns_server;
  // Whole TCP segments and unfinished checksums (see PacketOffload) instead of packets
  // of at most `mtu` bytes with every checksum done.
  bool offload = false;
};

class TunDevice {
 public:
  // Opens the clone device node, creates the device and configures it. On failure nothing stays
  // behind; the error is a readable text.
  static std::expected<std::unique_ptr<TunDevice>, std::string> open(const boost::asio::any_io_executor& executor,
                                                                     const TunSettings& settings);
  ~TunDevice();
  TunDevice(const TunDevice&) = delete;
  TunDevice& operator=(const TunDevice&) = delete;

  PacketDevice& packets() { return *packets_; }
  const std::string& name() const { return settings_.name; }

 private:
  TunDevice(TunSettings settings, std::unique_ptr<PacketDevice> packets);
  void undo();

  TunSettings settings_;
  std::unique_ptr<PacketDevice> packets_;
  std::uint32_t index_ = 0;
  std::vector<boost::asio::ip::address_v4> routes_added_;
  bool dns_set_ = false;
};

// Runs `program` (an absolute path) with `arguments`, no shell, and waits for it.
// True when it exits with status 0. Its output goes to /dev/null.
bool run_program(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace kelvra::platform
