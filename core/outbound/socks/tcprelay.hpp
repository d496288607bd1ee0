// The SOCKS5 client (RFC 1928, no authentication): CONNECT through an upstream
// SOCKS5 server, and the message writers that the UDP ASSOCIATE paths share.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/common/address.hpp"
#include "core/common/stream.hpp"
#include "core/net/dns_context.hpp"
#include "core/net/socket_options.hpp"
#include "core/net/tcp_stream.hpp"

namespace kelvra::socks {

enum class Socks5Command : std::uint8_t { Connect = 0, Bind = 1, UdpAssociate = 2 };  // sent as value + 1

// Appends 0x05, the number of methods and the methods (at most 255).
void write_socks5_greeting(std::span<const std::uint8_t> methods, std::vector<std::uint8_t>& out);
// Appends 0x05, the command code, 0x00 and the address in SOCKS5 form; a name
// over 255 bytes is refused and nothing is appended.
Status write_socks5_request(Socks5Command command, const Address& address, std::vector<std::uint8_t>& out);

// Connects to `server` and asks it to CONNECT to `destination` (a name is sent as
// a name). The stream is left just after the reply, so everything the server
// sends next is the destination's. Failures are SOCKS5 errors (Socks5ErrorKind)
// whose texts are those of the I/O error, "unsupported socks version 0x.." or the
// reply code's text. No time limit of its own.
boost::asio::awaitable<Result<std::unique_ptr<net::TcpStream>>> socks5_connect(const net::DnsContext& dns,
                                                                               const net::ConnectOpts& options,
                                                                               const Address& server,
                                                                               const Address& destination);

}  // namespace kelvra::socks
