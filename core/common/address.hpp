// Where a connection or datagram goes: an IP socket address, or a domain name and port.
//
// On the wire every proxy protocol of the engine carries addresses in the SOCKS5 form:
//   0x01 | 4 address bytes | port        (IPv4)
//   0x03 | n | n name bytes | port       (domain name, at most 255 bytes)
//   0x04 | 16 address bytes | port       (IPv6)
// with the port big-endian. Names are never resolved here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/error.hpp"
#include "core/common/stream.hpp"

namespace kelvra {

struct SocketAddress {
  boost::asio::ip::address ip;
  std::uint16_t port = 0;

  static SocketAddress from(const boost::asio::ip::tcp::endpoint& e) { return {e.address(), e.port()}; }
  static SocketAddress from(const boost::asio::ip::udp::endpoint& e) { return {e.address(), e.port()}; }
  boost::asio::ip::tcp::endpoint tcp() const { return {ip, port}; }
  boost::asio::ip::udp::endpoint udp() const { return {ip, port}; }

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

struct DomainName {
  std::string host;
  std::uint16_t port = 0;

  friend bool operator==(const DomainName&, const DomainName&) = default;
};

using Address = std::variant<SocketAddress, DomainName>;

// "1.2.3.4:80", "[::1]:53", "example.org:443".
std::string to_string(const SocketAddress& address);
std::string to_string(const Address& address);
std::uint16_t port_of(const Address& address);

// Address failures; the texts are the system's own.
enum class AddressErrorKind : std::uint8_t {
  DomainNotUtf8,    // "address domain name must be UTF-8 encoding"
  UnsupportedType,  // "address type not support ,type:<byte>"
  ParseFrom,        // "address parse from <text>"
  BufferTooShort,   // "address parse from buffer occur error"
  LookupFailed,     // "address domain lookup failed"
  Io,               // the I/O error's own text
  NameTooLong,      // a domain name over 255 bytes cannot be written
};
Error make_error(AddressErrorKind kind, std::string_view detail = {});

// Bytes in memory with a read position.
struct ByteReader {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;

  std::size_t remaining() const { return bytes.size() - position; }
  std::span<const std::uint8_t> rest() const { return bytes.subspan(position); }
};

// Appends the SOCKS5 form of `address`. A name over 255 bytes is refused and nothing is
// appended.
Status write_address(const Address& address, std::vector<std::uint8_t>& out);
// The number of bytes write_address appends.
std::size_t serialized_length(const Address& address);

// Reads one address from memory and advances past it; never reads past the end.
Result<Address> decode_address(ByteReader& reader);

// Reads one address from a stream as its bytes arrive. Failures are I/O errors:
// "early eof", "address typr not support", "address read error".
boost::asio::awaitable<Result<Address>> read_address(AsyncStream& stream);

// The SOCKS5 UDP request header: two reserved bytes, the fragment number and an address.
// Leaves the stream at the first payload byte.
struct UdpRequestHeader {
  std::uint8_t fragment = 0;
  Address address;
};
boost::asio::awaitable<Result<UdpRequestHeader>> read_udp_request_header(AsyncStream& stream);

}  // namespace kelvra
