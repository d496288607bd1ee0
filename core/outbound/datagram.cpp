/*
 * Sends and receives UDP datagrams through a shadowsocks or SOCKS5 server, with OutboundDatagram
 * choosing between the two by the variant it holds. Both kinds use a UDP socket connected to one
 * peer, so the real target or source travels in the datagram itself. For SOCKS5, a TCP control
 * connection negotiates the relay address first and is then stored in the datagram object. Sizes
 * reported by the SOCKS5 path count payload only, without the header.
 */
#include "core/outbound/datagram.hpp"

#include <cstring>

#include <boost/asio/connect.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error_kinds.hpp"
#include "core/net/tcp_connect.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/net/udp_socket.hpp"

namespace kelvra::outbound {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

constexpr std::uint8_t kSocksVersion = 5;
constexpr std::uint8_t kNoAuthentication = 0;
constexpr std::uint8_t kUdpAssociate = 3;

// Puts a prefix before the cause, so a log shows which direction failed.
Error socks5_send_error(Error cause) { return std::move(cause).wrap(IoErrorKind::Other, "socks5 udp send err:"); }

Error socks5_receive_error(Error cause) { return std::move(cause).wrap(IoErrorKind::Other, "socks5 udp recv  err:"); }

// A UDP socket for `peer`, bound with `options` and connected to it.
Result<udp::socket> connected_udp_socket(const asio::any_io_executor& executor, const udp::endpoint& peer,
                                         const net::ConnectOpts& options) {
  auto socket = net::bind_outbound_udp_socket(executor, peer.address(), options);
  if (!socket) return socket;
  boost::system::error_code ec;
  // Connecting a UDP socket sends nothing; it fixes the peer, so that plain send and receive work
  // and datagrams from other senders are filtered out.
  socket->connect(peer, ec);
  if (ec) return fail(io_error_from(ec));
  return socket;
}

// The relay address of a UDP ASSOCIATE reply as a connected socket: an IP address as it is
// (the server's own address when it is unspecified); a name through the system resolver,
// connecting to each of its addresses in turn until one succeeds.
asio::awaitable<Result<udp::socket>> connect_to_relay(const Address& relay, const tcp::endpoint& server,
                                                      const net::ConnectOpts& options) {
  const auto executor = co_await asio::this_coro::executor;
  if (const auto* ip = std::get_if<SocketAddress>(&relay)) {
    // An unspecified relay address means the host the TCP connection went to, but with the reply's
    // port: for a reply naming port 4000, the socket goes to port 4000 on the server's host.
    const udp::endpoint relay_endpoint(ip->ip.is_unspecified() ? server.address() : ip->ip, ip->port);
    co_return connected_udp_socket(executor, relay_endpoint, options);
  }
  const auto& name = std::get<DomainName>(relay);
  const std::string port = std::to_string(name.port);
  udp::resolver resolver(executor);
  boost::system::error_code ec;
  const auto endpoints =
      co_await resolver.async_resolve(name.host, port, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  // Holds an error from the start, so a name that resolves to no address still returns a failure.
  // After failed attempts it holds the last one's error.
  Result<udp::socket> last = fail(io_error(IoErrorKind::InvalidInput, "could not resolve to any address"));
  for (const auto& entry : endpoints) {
    last = connected_udp_socket(executor, entry.endpoint(), options);
    // Success here means that the local bind and connect worked, not that the relay has answered.
    if (last) break;
  }
  co_return last;
}

}  // namespace

Status Socks5Datagram::associate(StreamPtr control) {
  // A second call leaves the first control stream in place and destroys the one passed in.
  if (associated_) return fail(io_other("udp is associated"));
  // Must be held as long as the datagram is in use: in SOCKS5 the UDP association ends when its
  // TCP connection closes.
  control_ = std::move(control);
  associated_ = true;
  return {};
}

asio::awaitable<Result<std::size_t>> Socks5Datagram::send(std::span<const std::uint8_t> payload,
                                                          const Address& target) {
  if (!associated_) co_return fail(socks5_send_error(io_other("udp not associated")));
  // The SOCKS5 UDP header opens with two reserved bytes and fragment number 0, a whole datagram;
  // the target address follows.
  std::vector<std::uint8_t> out{0, 0, 0};
  if (auto ok = write_address(target, out); !ok) co_return fail(socks5_send_error(ok.error()));
  // Marks where the payload starts, so the header can be taken off the sent count. An IPv4 target
  // makes it 10: three bytes above, one for the type, four for the address, two for the port.
  const std::size_t head = out.size();
  out.insert(out.end(), payload.begin(), payload.end());
  boost::system::error_code ec;
  const std::size_t sent =
      co_await socket_.async_send(asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(socks5_send_error(io_error_from(ec)));
  // With a 10-byte header, 110 bytes sent are reported as 100. The comparison keeps a count below
  // the header size from wrapping round.
  co_return sent > head ? sent - head : 0;
}

asio::awaitable<Result<shadowsocks::ReceivedDatagram>> Socks5Datagram::receive(std::span<std::uint8_t> buf) {
  for (;;) {
    boost::system::error_code ec;
    // The header lands in the caller's buffer too, so `buf` needs room for it besides the largest
    // payload expected.
    const std::size_t n = co_await socket_.async_receive(asio::buffer(buf.data(), buf.size()),
                                                         asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::connection_refused) continue;  // an earlier datagram's report
    if (ec) co_return fail(socks5_receive_error(io_error_from(ec)));
    const auto executor = co_await asio::this_coro::executor;
    // Wrapping the received bytes as a stream lets the stream-based header parser work on them;
    // what it leaves unread is the payload.
    MemoryStream reader(executor, buf.first(n));
    auto header = co_await read_udp_request_header(reader);
    // A malformed header ends the call with an error, unlike a fragment, which is skipped.
    if (!header) co_return fail(socks5_receive_error(std::move(header.error())));
    if (header->fragment != 0) continue;  // fragments are not reassembled
    const std::size_t length = reader.remaining().size();
    const std::size_t at = n - length;
    // Moves the payload over the header to the front of `buf`, where the caller expects it: with n
    // = 110 and 100 bytes remaining, it moves down by 10. The two ranges can overlap, hence
    // memmove and not memcpy.
    std::memmove(buf.data(), buf.data() + at, length);
    co_return shadowsocks::ReceivedDatagram{length, std::move(header->address)};
  }
}

asio::awaitable<Result<std::size_t>> OutboundDatagram::send_to(std::span<const std::uint8_t> payload,
                                                               const Address& target) {
  // Tests for shadowsocks first and treats everything else as SOCKS5; std::get throws if the
  // variant holds neither.
  if (auto* ss = std::get_if<shadowsocks::SsUdpSession>(&v_)) co_return co_await ss->send(payload, target);
  co_return co_await std::get<Socks5Datagram>(v_).send(payload, target);
}

asio::awaitable<Result<shadowsocks::ReceivedDatagram>> OutboundDatagram::receive_from(std::span<std::uint8_t> buf) {
  if (auto* ss = std::get_if<shadowsocks::SsUdpSession>(&v_)) co_return co_await ss->receive(buf);
  co_return co_await std::get<Socks5Datagram>(v_).receive(buf);
}

asio::awaitable<Status> send_outbound_datagram(OutboundDatagram& datagram, std::span<const std::uint8_t> payload,
                                               const Address& target, std::atomic<std::uint64_t>& uploaded) {
  auto counted = co_await datagram.send_to(payload, target);
  if (!counted) co_return fail(std::move(counted.error()));
  // Counted only after a successful send. Relaxed order is enough for a running total that
  // publishes no other data.
  uploaded.fetch_add(*counted, std::memory_order_relaxed);
  co_return Status{};
}

asio::awaitable<Result<shadowsocks::SsUdpSession>> open_ss_udp_session(udp::endpoint server,
                                                                       shadowsocks::SsMethod method,
                                                                       std::span<const std::uint8_t> key,
                                                                       shadowsocks::SharedIdentityKeys identity_keys,
                                                                       const net::ConnectOpts& options) {
  const auto executor = co_await asio::this_coro::executor;
  // The socket is connected to the server, so the session itself gets no separate server address.
  auto socket = connected_udp_socket(executor, server, options);
  if (!socket) co_return fail(std::move(socket.error()));
  co_return shadowsocks::new_ss_udp_session(std::move(*socket), method, key, std::move(identity_keys));
}

asio::awaitable<Result<shadowsocks::SsUdpSession>> open_ss_udp_session(udp::endpoint server,
                                                                       const SsServerConfig& config) {
  // Reads the method, key and identity keys from `config`, which must stay alive until this call
  // completes.
  co_return co_await open_ss_udp_session(server, config.method, config.key, config.identity_keys);
}

asio::awaitable<Result<Socks5Datagram>> open_socks5_datagram(tcp::endpoint server, const net::ConnectOpts& options) {
  auto connected = co_await net::connect_tcp_with_options(server, options);
  if (!connected) co_return fail(std::move(connected.error()));
  auto control = std::make_unique<net::TcpStream>(std::move(*connected));

  // The greeting gives the version, a count of one method, and that method.
  const std::uint8_t greeting[] = {kSocksVersion, 1, kNoAuthentication};
  if (auto ok = co_await write_all(*control, greeting); !ok) co_return fail(std::move(ok.error()));
  std::uint8_t selection[2];
  // Reads exactly two bytes, so nothing of the later reply is consumed with them.
  if (auto ok = co_await read_exact(*control, selection); !ok) co_return fail(std::move(ok.error()));
  if (selection[0] != kSocksVersion) co_return fail(socks5_version_error(selection[0]));
  // A server that accepts none of the offered methods answers 0xFF, which is also reported here as
  // the chosen method.
  if (selection[1] != kNoAuthentication)
    co_return fail(io_other("socks5 server chose method " + hex_byte(selection[1]) +
                            ", not the offered no-authentication method"));

  // The client's own address is not known in advance: ask for 0.0.0.0:0 (any).
  std::vector<std::uint8_t> request{kSocksVersion, kUdpAssociate, 0};
  (void)write_address(SocketAddress{asio::ip::address_v4::any(), 0}, request);
  if (auto ok = co_await write_all(*control, request); !ok) co_return fail(std::move(ok.error()));
  // Version, reply code and a reserved byte. The relay address has a length that depends on its
  // type, so it is read separately.
  std::uint8_t reply[3];
  if (auto ok = co_await read_exact(*control, reply); !ok) co_return fail(std::move(ok.error()));
  if (reply[0] != kSocksVersion) co_return fail(socks5_version_error(reply[0]));
  auto relay = co_await read_address(*control);
  if (!relay) co_return fail(std::move(relay.error()));
  // Checked after the address has been read, so a reply that ends early is reported as a read
  // failure rather than by its code.
  if (reply[1] != 0) co_return fail(socks5_reply_error(reply[1]));
  // `server` is passed along for the case where the reply leaves the relay address unspecified.
  auto socket = co_await connect_to_relay(*relay, server, options);
  if (!socket) co_return fail(std::move(socket.error()));
  Socks5Datagram datagram(std::move(*socket));
  (void)datagram.associate(std::move(control));  // a new datagram is never associated yet
  // The datagram now owns both the UDP socket and the control connection; the error returns above
  // close whatever was open by then.
  co_return datagram;
}

}  // namespace kelvra::outbound
