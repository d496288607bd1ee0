/*
 * Opens a TCP connection to the upstream server and runs the SOCKS5 exchange in lockstep:
 * greeting, method choice, request, reply. Each answer is read to its exact length before the next
 * step, so no byte of the destination's data is swallowed. The two writers only append to a buffer
 * and do no I/O.
 */
#include "core/outbound/socks/tcprelay.hpp"

#include "core/common/error_kinds.hpp"
#include "core/net/tcp_connect.hpp"
#include "core/net/tcp_stream.hpp"

namespace kelvra::socks {

namespace asio = boost::asio;

namespace {

constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kNoAuthentication = 0;

Error io_failure(Error error) { return std::move(error).wrap(Socks5ErrorKind::Io); }

}  // namespace

// The count is a single byte, so the caller must keep to 255 methods; 256 would be sent as 0.
// Offering only method 0 gives 05 01 00.
void write_socks5_greeting(std::span<const std::uint8_t> methods, std::vector<std::uint8_t>& out) {
  out.push_back(kVersion);
  out.push_back(static_cast<std::uint8_t>(methods.size()));
  out.insert(out.end(), methods.begin(), methods.end());
}

Status write_socks5_request(Socks5Command command, const Address& address, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> encoded;
  // Encoded into a scratch buffer first, so a refused address leaves `out` as it was.
  if (auto written = write_address(address, encoded); !written) return written;
  out.push_back(kVersion);
  // The enum counts from 0 and the protocol from 1: Connect goes out as 1, UdpAssociate as 3.
  out.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(command) + 1));
  out.push_back(0x00);
  out.insert(out.end(), encoded.begin(), encoded.end());
  return {};
}

asio::awaitable<Result<std::unique_ptr<net::TcpStream>>> socks5_connect(const net::DnsContext& dns,
                                                                        const net::ConnectOpts& options,
                                                                        const Address& server,
                                                                        const Address& destination) {
  auto socket = co_await net::connect_by_name(dns, server, options);
  if (!socket) co_return fail(io_failure(std::move(socket.error())));
  // The stream is owned here from now on, so every failure return below also drops the connection.
  auto stream = std::make_unique<net::TcpStream>(std::move(*socket));

  std::vector<std::uint8_t> greeting;
  greeting.reserve(3);
  const std::uint8_t methods[] = {kNoAuthentication};
  write_socks5_greeting(methods, greeting);
  if (auto sent = co_await write_all(*stream, greeting); !sent) co_return fail(io_failure(std::move(sent.error())));

  std::uint8_t selection[2];
  if (auto got = co_await read_exact(*stream, selection); !got) co_return fail(io_failure(std::move(got.error())));
  // The version is checked before the method, since the second byte has no SOCKS5 meaning if the
  // peer speaks something else.
  if (selection[0] != kVersion) co_return fail(socks5_version_error(selection[0]));
  if (selection[1] != kNoAuthentication)
    co_return fail(io_failure(io_other("no acceptable socks5 method, server chose " + hex_byte(selection[1]))));

  std::vector<std::uint8_t> request;
  request.reserve(3 + serialized_length(destination));
  // A destination that cannot be encoded gets its own error kind, because it is the caller's
  // address and not the connection that failed.
  if (auto built = write_socks5_request(Socks5Command::Connect, destination, request); !built)
    co_return fail(std::move(built.error()).wrap(Socks5ErrorKind::AddressError));
  if (auto sent = co_await write_all(*stream, request); !sent) co_return fail(io_failure(std::move(sent.error())));

  // Only the fixed part: version, reply code and a reserved byte that is not checked. The bound
  // address after it varies in length with its type.
  std::uint8_t reply[3];
  if (auto got = co_await read_exact(*stream, reply); !got) co_return fail(io_failure(std::move(got.error())));
  if (reply[0] != kVersion) co_return fail(socks5_version_error(reply[0]));
  // The bound address is read (and dropped) before the reply code counts.
  if (auto bound = co_await read_address(*stream); !bound) co_return fail(io_failure(std::move(bound.error())));
  if (reply[1] != 0) co_return fail(socks5_reply_error(reply[1]));
  co_return std::move(stream);
}

}  // namespace kelvra::socks
