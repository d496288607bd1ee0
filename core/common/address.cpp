/*
 * Converts addresses to text and to and from the SOCKS5 wire form: a type byte, the address, then
 * the port in network byte order. Domain names carry a length byte in front. write_address()
 * produces this form, decode_address() reads it from a buffer in memory, and read_address() reads
 * it from a stream, each sharing the type codes and port helpers. The two readers report failures
 * differently: the first with address error kinds, the second with I/O errors.
 */
#include "core/common/address.hpp"

#include <array>

#include "core/common/error_kinds.hpp"
#include "core/common/utf8.hpp"

namespace kelvra {

namespace asio = boost::asio;

namespace {

constexpr std::uint8_t kTypeIpv4 = 0x01;
constexpr std::uint8_t kTypeDomain = 0x03;
constexpr std::uint8_t kTypeIpv6 = 0x04;

// High byte first: port 8080 is 0x1F90 and is written as 0x1F, 0x90.
void put_port(std::vector<std::uint8_t>& out, std::uint16_t port) {
  out.push_back(static_cast<std::uint8_t>(port >> 8));
  out.push_back(static_cast<std::uint8_t>(port));
}

std::uint16_t get_port(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Reads six bytes, four of address and two of port, without a length check; the caller must have
// made sure of them.
SocketAddress ipv4_from(const std::uint8_t* p) {
  asio::ip::address_v4::bytes_type bytes;
  std::copy_n(p, 4, bytes.begin());
  return {asio::ip::address_v4(bytes), get_port(p + 4)};
}

// Needs 18 readable bytes at `p`: 16 of address and two of port.
SocketAddress ipv6_from(const std::uint8_t* p) {
  asio::ip::address_v6::bytes_type bytes;
  std::copy_n(p, 16, bytes.begin());
  return {asio::ip::address_v6(bytes), get_port(p + 16)};
}

}  // namespace

std::string to_string(const SocketAddress& address) {
  std::string port = std::to_string(address.port);
  // The brackets keep the port apart from the colons of the address, as in "[::1]:443".
  if (address.ip.is_v6()) return "[" + address.ip.to_string() + "]:" + port;
  return address.ip.to_string() + ":" + port;
}

std::string to_string(const Address& address) {
  if (const auto* socket = std::get_if<SocketAddress>(&address)) return to_string(*socket);
  const auto& name = std::get<DomainName>(address);
  return name.host + ":" + std::to_string(name.port);
}

std::uint16_t port_of(const Address& address) {
  return std::visit([](const auto& a) { return a.port; }, address);
}

// The detail is used only by the kinds that append it. Io leaves the switch and has the detail as
// its whole text.
Error make_error(AddressErrorKind kind, std::string_view detail) {
  switch (kind) {
    case AddressErrorKind::DomainNotUtf8: return Error(kind, "address domain name must be UTF-8 encoding");
    case AddressErrorKind::UnsupportedType: return Error(kind, "address type not support ,type:" + std::string(detail));
    case AddressErrorKind::ParseFrom: return Error(kind, "address parse from " + std::string(detail));
    case AddressErrorKind::BufferTooShort: return Error(kind, "address parse from buffer occur error");
    case AddressErrorKind::LookupFailed: return Error(kind, "address domain lookup failed");
    case AddressErrorKind::NameTooLong:
      return Error(kind, "address domain name longer than 255 bytes: " + std::string(detail));
    case AddressErrorKind::Io: break;
  }
  return Error(kind, std::string(detail));
}

std::size_t serialized_length(const Address& address) {
  // One type byte, 4 or 16 address bytes and two port bytes.
  if (const auto* socket = std::get_if<SocketAddress>(&address)) return socket->ip.is_v4() ? 7 : 19;
  // The four extra bytes are the type, the name's length and the port. The 255-byte limit is not
  // checked here but in write_address().
  return 4 + std::get<DomainName>(address).host.size();
}

Status write_address(const Address& address, std::vector<std::uint8_t>& out) {
  if (const auto* socket = std::get_if<SocketAddress>(&address)) {
    if (socket->ip.is_v4()) {
      auto bytes = socket->ip.to_v4().to_bytes();
      out.push_back(kTypeIpv4);
      out.insert(out.end(), bytes.begin(), bytes.end());
    } else {
      auto bytes = socket->ip.to_v6().to_bytes();
      out.push_back(kTypeIpv6);
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    put_port(out, socket->port);
    return {};
  }
  const auto& name = std::get<DomainName>(address);
  // The length has to fit one byte; 300 would be cut to 44. The check comes before the first
  // write, so `out` is unchanged on failure.
  if (name.host.size() > 255) return fail(make_error(AddressErrorKind::NameTooLong, std::to_string(name.host.size())));
  out.push_back(kTypeDomain);
  out.push_back(static_cast<std::uint8_t>(name.host.size()));
  out.insert(out.end(), name.host.begin(), name.host.end());
  put_port(out, name.port);
  return {};
}

// The reader's position moves only once an address is complete and valid; after a failure it still
// points at the type byte.
Result<Address> decode_address(ByteReader& reader) {
  // Covers the type and the byte after it, which the domain case reads as a length without a
  // further check.
  if (reader.remaining() < 2) return fail(make_error(AddressErrorKind::BufferTooShort));
  const std::uint8_t type = reader.bytes[reader.position];
  std::size_t pos = reader.position + 1;
  const std::uint8_t* data = reader.bytes.data();
  // Captures `pos` by reference, so each call counts from the current place, also after the domain
  // case has moved on.
  auto left = [&] { return reader.bytes.size() - pos; };
  switch (type) {
    case kTypeIpv4: {
      if (left() < 6) return fail(make_error(AddressErrorKind::BufferTooShort));
      auto address = ipv4_from(data + pos);
      reader.position = pos + 6;
      return address;
    }
    case kTypeIpv6: {
      if (left() < 18) return fail(make_error(AddressErrorKind::BufferTooShort));
      auto address = ipv6_from(data + pos);
      reader.position = pos + 18;
      return address;
    }
    case kTypeDomain: {
      const std::size_t n = data[pos++];
      if (left() < n) return fail(make_error(AddressErrorKind::BufferTooShort));
      std::span<const std::uint8_t> name(data + pos, n);
      pos += n;
      // Checked apart from the name, now that `pos` stands behind it. A length of zero is accepted
      // and gives an empty host.
      if (left() < 2) return fail(make_error(AddressErrorKind::BufferTooShort));
      const std::uint16_t port = get_port(data + pos);
      if (!is_valid_utf8(name)) return fail(make_error(AddressErrorKind::DomainNotUtf8));
      reader.position = pos + 2;
      return DomainName{std::string(name.begin(), name.end()), port};
    }
    default: return fail(make_error(AddressErrorKind::UnsupportedType, std::to_string(type)));
  }
}

asio::awaitable<Result<Address>> read_address(AsyncStream& stream) {
  // Holds the largest fixed part, 16 address bytes and the port. The type or length byte read
  // first is overwritten by the next read.
  std::array<std::uint8_t, 18> fixed;
  // Each read asks for exactly the bytes known to belong to the address, so whatever follows it
  // stays in the stream.
  if (auto s = co_await read_exact(stream, std::span(fixed).first(1)); !s) co_return fail(s.error());
  switch (fixed[0]) {
    case kTypeIpv4: {
      if (auto s = co_await read_exact(stream, std::span(fixed).first(6)); !s) co_return fail(s.error());
      co_return ipv4_from(fixed.data());
    }
    case kTypeIpv6: {
      if (auto s = co_await read_exact(stream, std::span(fixed).first(18)); !s) co_return fail(s.error());
      co_return ipv6_from(fixed.data());
    }
    case kTypeDomain: {
      if (auto s = co_await read_exact(stream, std::span(fixed).first(1)); !s) co_return fail(s.error());
      const std::size_t n = fixed[0];
      // Name and port come in one read: for "example.com" n is 11, the buffer takes 13 bytes and
      // the port sits at 11 and 12. It must be taken out before the resize cuts it off.
      std::string buffer(n + 2, '\0');
      if (auto s =
              co_await read_exact(stream, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
          !s)
        co_return fail(s.error());
      const std::uint16_t port = get_port(reinterpret_cast<const std::uint8_t*>(buffer.data()) + n);
      buffer.resize(n);
      // By now the bytes have left the stream, so unlike decode_address() this cannot put the
      // position back after a failure.
      if (!is_valid_utf8(buffer)) co_return fail(io_other("address read error"));
      co_return DomainName{std::move(buffer), port};
    }
    default: co_return fail(io_other("address typr not support"));
  }
}

// Reads three bytes and then an address, and keeps only the third byte; the first two are not
// examined. Failures of either read are wrapped as Socks5ErrorKind::Io.
asio::awaitable<Result<UdpRequestHeader>> read_udp_request_header(AsyncStream& stream) {
  std::array<std::uint8_t, 3> head;
  if (auto s = co_await read_exact(stream, head); !s) co_return fail(std::move(s.error()).wrap(Socks5ErrorKind::Io));
  auto address = co_await read_address(stream);
  if (!address) co_return fail(std::move(address.error()).wrap(Socks5ErrorKind::Io));
  co_return UdpRequestHeader{head[2], std::move(*address)};
}

}  // namespace kelvra
