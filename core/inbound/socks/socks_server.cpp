/*
 * Takes each accepted client from its first byte to the end of its relay. The byte is only peeked;
 * it selects the HTTP server, serve_socks4 or serve_socks5. The SOCKS paths read through one
 * HandshakeStream, reply on the client stream itself and give back a connected outbound, an empty
 * optional for a quiet end, or an error. A SocketDeadline covers this opening exchange and must be
 * disarmed once the request is parsed, since connecting or holding a UDP control connection may
 * take longer. The relay then reads from the HandshakeStream if it still holds client bytes, else
 * from the socket.
 */
#include "core/inbound/socks/socks_server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error_kinds.hpp"
#include "core/common/utf8.hpp"
#include "core/inbound/http/http_server.hpp"
#include "core/inbound/socks/handshake_stream.hpp"
#include "core/inbound/socks/socks_wire.hpp"
#include "core/net/socket_deadline.hpp"
#include "core/net/tcp_listener.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/proxy/connection_log.hpp"
#include "core/proxy/loop_guard.hpp"
#include "core/proxy/relay.hpp"
#include "core/runtime/first_of.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"

namespace kelvra::socks {

namespace asio = boost::asio;
using socks::write_message;
using namespace socks;  // the wire values

namespace {

// Bounds one read of discarded bytes on a UDP control connection, not the total a client may send.
// The buffer sits in a coroutine frame for as long as that connection is held.
constexpr std::size_t kHoldBuffer = 2048;

// serve_socks5 puts this address in its error reply when the request failed before a target was
// known.
Address peer_address(const asio::ip::tcp::endpoint& peer) { return SocketAddress::from(peer); }

// Matches the first letters of CONNECT, DELETE, GET, HEAD, OPTIONS, POST and TRACE in either case:
// 0x47 'G' becomes 'g' and matches. The SOCKS versions 4 and 5 are control characters, so they
// cannot be mistaken for a letter.
bool starts_http_method(std::uint8_t byte) {
  switch (std::tolower(byte)) {
    case 'c':
    case 'd':
    case 'g':
    case 'h':
    case 'o':
    case 'p':
    case 't': return true;
    default: return false;
  }
}

// --- SOCKS4 and SOCKS4a ----------------------------------------------------------------

// The longest SOCKS4 user id and SOCKS4a host name taken, without their 0 byte: a host
// name has at most 253 characters, and no client sends a longer user id.
constexpr std::size_t kSocks4FieldLimit = 255;

// Reads up to and including a 0 byte; gives the bytes before it. A field longer than
// kSocks4FieldLimit fails with an InvalidData error.
asio::awaitable<Result<std::string>> read_until_nul(AsyncStream& stream) {
  // Taking one byte at a time stops right behind the 0, so a host name or early relay data that
  // follows stays in the stream.
  std::string field;
  std::array<std::uint8_t, 1> byte;
  for (;;) {
    if (auto s = co_await read_exact(stream, byte); !s) co_return fail(std::move(s.error()));
    if (byte[0] == 0) co_return field;
    // Tested after the 0 check: 255 bytes and then a 0 pass, while a 256th non-zero byte fails.
    // This bounds the memory a client can claim by never sending the 0.
    if (field.size() == kSocks4FieldLimit) co_return fail(io_error(IoErrorKind::InvalidData, "socks4 field too long"));
    field.push_back(static_cast<char>(byte[0]));
  }
}

// What a finished handshake leaves for the relay: the outbound stream, or nothing when the
// connection ended without one (a refused command, a client that left, a UDP control
// connection that closed). The handshake runs in a coroutine of its own so that its frame
// is gone while the connection relays.
using HandshakeOutcome = Result<std::optional<proxy::AutoProxyStream>>;

// The request is read through `handshake`, one buffer, so its NUL-terminated fields cost
// no socket read per byte.
asio::awaitable<HandshakeOutcome> serve_socks4(net::TcpStream& client, HandshakeStream& handshake,
                                               net::SocketDeadline& deadline, const SocksShared& shared) {
  // The fixed part of the request: version, command, two port bytes, four IPv4 bytes.
  std::array<std::uint8_t, 8> head;
  // Collects every parse failure in one result, so that an early end of stream can be told from
  // the rest below. The lambda must stay a named variable: its coroutine uses the captures through
  // it while suspended.
  auto request = [&]() -> asio::awaitable<Result<std::pair<std::uint8_t, Address>>> {
    if (auto s = co_await read_exact(handshake, head); !s) co_return fail(std::move(s.error()));
    if (head[0] != kSocks4Version) co_return fail(socks4_version_error(head[0]).wrap(InboundErrorKind::Socks4Err));
    // BIND passes here so that it can be answered with a rejection after the whole request was
    // read; other commands fail without a reply.
    if (head[1] != kCommandConnect && head[1] != kCommandBind)
      co_return fail(socks4_command_error(head[1]).wrap(InboundErrorKind::Socks4Err));
    // The port is in network byte order: 01 BB gives 256 + 187 = 443.
    const std::uint16_t port = static_cast<std::uint16_t>((head[2] << 8) | head[3]);
    // The user id is read only to get past it; nothing checks its value.
    if (auto user = co_await read_until_nul(handshake); !user) co_return fail(std::move(user.error()));
    if (head[4] == 0 && head[5] == 0 && head[6] == 0 && head[7] != 0) {
      auto host = co_await read_until_nul(handshake);
      if (!host) co_return fail(std::move(host.error()));
      if (!is_valid_utf8(*host)) co_return fail(socks4_host_not_utf8().wrap(InboundErrorKind::Socks4Err));
      co_return std::pair{head[1], Address{DomainName{std::move(*host), port}}};
    }
    asio::ip::address_v4::bytes_type ip{head[4], head[5], head[6], head[7]};
    co_return std::pair{head[1], Address{SocketAddress{asio::ip::address_v4(ip), port}}};
  };
  auto parsed = co_await request();
  if (!parsed) {
    // A client that leaves in the middle of its request is a quiet end, not an error.
    if (parsed.error().is(IoErrorKind::UnexpectedEof)) co_return std::nullopt;
    co_return fail(std::move(parsed.error()));
  }
  // From here the time goes to the outbound connect, which must not be cut off by the limit meant
  // for reading the request.
  deadline.disarm();
  auto [command, target] = std::move(*parsed);
  // Either case is answered with 91 and ends without an error, because the request itself was well
  // formed.
  if (command == kCommandBind || !shared.config.tcp_enabled()) {
    const std::vector<std::uint8_t> rejected = socks4_reply(kSocks4Rejected);
    if (auto s = co_await write_message(client, rejected); !s) co_return fail(std::move(s.error()));
    co_return std::nullopt;
  }

  auto stream = co_await proxy::connect_unless_own_listener(*shared.connector, target);
  if (!stream) {
    // A refused or aborted connect is answered with 92, other failures with 91.
    const bool refused =
        stream.error().is(IoErrorKind::ConnectionRefused) || stream.error().is(IoErrorKind::ConnectionAborted);
    // This error closes the connection without any reply, so it has to be tested before one is
    // written.
    if (stream.error().is(InboundErrorKind::NoFocusOutbound)) co_return fail(std::move(stream.error()));
    const std::vector<std::uint8_t> reply = socks4_reply(refused ? kSocks4NoIdentd : kSocks4Rejected);
    // If the reply cannot be written, the write error is returned in place of the connect error.
    auto written = co_await write_message(client, reply);
    if (!written) co_return fail(std::move(written.error()));
    co_return fail(std::move(stream.error()));
  }
  // The client must see the grant before any relayed byte, so it is written before the stream is
  // handed over.
  const std::vector<std::uint8_t> granted = socks4_reply(kSocks4Granted);
  if (auto s = co_await write_message(client, granted); !s) co_return fail(std::move(s.error()));
  co_return std::move(*stream);
}

// --- SOCKS5 ----------------------------------------------------------------------------

asio::awaitable<Status> password_negotiation(net::TcpStream& client, HandshakeStream& handshake,
                                             const SocksShared& shared) {
  // Reads the version byte, then name and password, each behind its length byte. Success is
  // returned only once the accepted status is written; every other outcome is an error that ends
  // the connection.
  std::string user, password;
  auto read_request = [&]() -> asio::awaitable<Status> {
    std::array<std::uint8_t, 1> byte;
    if (auto s = co_await read_exact(handshake, byte); !s) co_return s;
    if (byte[0] != kPasswordVersion) co_return fail(socks5_password_auth_version_error(byte[0]));
    // Both fields have the same form: 03 62 6F 62 is a length of 3 and then "bob".
    for (std::string* field : {&user, &password}) {
      if (auto s = co_await read_exact(handshake, byte); !s) co_return s;
      // An empty name or password is refused here, before any lookup.
      if (byte[0] == 0) co_return fail(socks5_password_auth_invalid());
      // A one-byte length caps the field at 255 bytes, so no further limit is needed.
      field->resize(byte[0]);
      if (auto s =
              co_await read_exact(handshake, std::span(reinterpret_cast<std::uint8_t*>(field->data()), field->size()));
          !s)
        co_return s;
    }
    co_return Status{};
  };
  // Failed reads are answered too. The write's own result is dropped, since the connection ends
  // with an error either way.
  if (auto s = co_await read_request(); !s) {
    const std::vector<std::uint8_t> status = two_bytes(kPasswordVersion, socks5_reply_for_error(s.error()));
    (void)co_await write_message(client, status);
    co_return fail(io_other("socks Authentication Initial request failed"));
  }
  if (!is_valid_utf8(user)) {
    const std::vector<std::uint8_t> status = two_bytes(kPasswordVersion, kPasswordRefused);
    (void)co_await write_message(client, status);
    co_return fail(io_other("socks Authentication Initial request uname contains invaid characters"));
  }
  if (!is_valid_utf8(password)) {
    const std::vector<std::uint8_t> status = two_bytes(kPasswordVersion, kPasswordRefused);
    (void)co_await write_message(client, status);
    co_return fail(io_other("socks Authentication Initial request passwd contains invaid characters"));
  }
  if (check_user_password(*shared.config.users, user, password)) {
    const std::vector<std::uint8_t> accepted = two_bytes(kPasswordVersion, kPasswordAccepted);
    co_return co_await write_message(client, accepted);
  }
  const std::vector<std::uint8_t> status = two_bytes(kPasswordVersion, kPasswordRefused);
  // Here a failed write is returned instead of the authentication error, unlike in the refusals
  // above.
  if (auto s = co_await write_message(client, status); !s) co_return s;
  co_return fail(io_other("Username/Password Authentication failed, user: " + user));
}

// With users, only username/password. Without, "no authentication" wherever the client
// offers it, else username/password (whose check then fails).
std::optional<std::uint8_t> choose_method(std::span<const std::uint8_t> offered, bool have_users) {
  // Offered 00 02 gives 00 without users and 02 with users. Offered only 00 with users gives
  // nothing, and the caller answers FF.
  auto offers = [&](std::uint8_t method) { return std::find(offered.begin(), offered.end(), method) != offered.end(); };
  if (!have_users && offers(kMethodNoAuthentication)) return kMethodNoAuthentication;
  if (offers(kMethodPassword)) return kMethodPassword;
  return std::nullopt;
}

// Answers a command this inbound does not serve with "command not supported"; the
// connection then ends without a stream.
asio::awaitable<HandshakeOutcome> refuse_command(ReplyWriter& replies, const Address& target) {
  // The reply repeats the requested target as its address. Going through the ReplyWriter also
  // sends a method choice that is still held back.
  const std::vector<std::uint8_t> refused = socks5_reply(kReplyCommandNotSupported, target);
  if (auto s = co_await replies.write(refused); !s) co_return fail(std::move(s.error()));
  co_return std::nullopt;
}

// Keeps the control connection alive by reading and dropping whatever arrives. A close and a read
// error both count as the normal end of the association, so the result is always success.
asio::awaitable<Status> hold_udp_control(net::TcpStream& client) {
  std::array<std::uint8_t, kHoldBuffer> sink;
  for (;;) {
    auto n = co_await client.read_some(sink);
    if (!n || *n == 0) co_return Status{};
  }
}

// The greeting, the password exchange and the request are read through `handshake`, one
// buffer.
asio::awaitable<HandshakeOutcome> serve_socks5(net::TcpStream& client, HandshakeStream& handshake,
                                               net::SocketDeadline& deadline, const asio::ip::tcp::endpoint& peer,
                                               const SocksShared& shared) {
  // Method choice.
  std::array<std::uint8_t, 2> greeting;
  std::vector<std::uint8_t> methods;
  auto read_greeting = [&]() -> asio::awaitable<Status> {
    if (auto s = co_await read_exact(handshake, greeting); !s) co_return s;
    if (greeting[0] != kSocks5Version) co_return fail(socks5_version_error(greeting[0]));
    // The count byte allows 0 to 255 methods; with 0 the list stays empty and no method can be
    // chosen.
    methods.resize(greeting[1]);
    co_return co_await read_exact(handshake, methods);
  };
  if (auto s = co_await read_greeting(); !s) {
    // Nothing has been sent yet at this point, so a client that leaves during the greeting ends
    // quietly.
    if (s.error().is(IoErrorKind::UnexpectedEof)) co_return std::nullopt;
    co_return fail(std::move(s.error()));
  }
  const bool have_users = !shared.config.users->empty();
  auto method = choose_method(methods, have_users);
  if (!method) {
    const std::vector<std::uint8_t> none = two_bytes(kSocks5Version, kMethodNoneAcceptable);
    if (auto s = co_await write_message(client, none); !s) co_return fail(std::move(s.error()));
    co_return fail(io_other("none of the offered socks authentication methods is supported"));
  }
  const std::vector<std::uint8_t> chosen = two_bytes(kSocks5Version, *method);
  ReplyWriter replies(client);
  // Holding the choice back is right only when the whole request is buffered: otherwise the client
  // may be waiting for the choice before it sends more, and both sides would stall. With the
  // password method the choice must go out now, because password_negotiation writes to the client
  // directly, past the ReplyWriter.
  if (*method == kMethodNoAuthentication && holds_whole_socks5_request(handshake.buffered())) {
    replies.hold(chosen);  // the request is here already: both replies go out together
  } else if (auto s = co_await write_message(client, chosen); !s) {
    co_return fail(std::move(s.error()));
  }
  if (*method == kMethodPassword) {
    if (auto s = co_await password_negotiation(client, handshake, shared); !s) co_return fail(std::move(s.error()));
  }

  // Request.
  std::array<std::uint8_t, 3> head;
  std::optional<Address> target;
  auto read_request = [&]() -> asio::awaitable<Status> {
    if (auto s = co_await read_exact(handshake, head); !s)
      co_return fail(std::move(s.error()).wrap(Socks5ErrorKind::Io));
    if (head[0] != kSocks5Version) co_return fail(socks5_version_error(head[0]));
    // Accepts 1 to 3, so BIND is parsed in full and refused below with its target; other values
    // fail here.
    if (head[1] < kCommandConnect || head[1] > kCommandUdpAssociate) co_return fail(socks5_command_error(head[1]));
    auto address = co_await read_address(handshake);
    if (!address) co_return fail(std::move(address.error()).wrap(Socks5ErrorKind::Io));
    target = std::move(*address);
    co_return Status{};
  };
  // Unlike in the greeting, a request that breaks off still gets a reply. A held method choice
  // goes out in front of it: 05 00, then the error reply.
  if (auto s = co_await read_request(); !s) {
    const std::vector<std::uint8_t> reply = socks5_reply(socks5_reply_for_error(s.error()), peer_address(peer));
    auto written = co_await replies.write(reply);
    if (!written) co_return fail(std::move(written.error()));
    co_return fail(std::move(s.error()).wrap(InboundErrorKind::Socks5Err));
  }
  // Besides the connect, a UDP control connection may stay idle for as long as the client likes,
  // so the limit must end here.
  deadline.disarm();

  // BIND is never served; CONNECT needs TCP on the inbound, UDP ASSOCIATE needs UDP.
  const std::uint8_t command = head[1];
  const bool served = (command == kCommandConnect && shared.config.tcp_enabled()) ||
                      (command == kCommandUdpAssociate && shared.config.udp_enabled());
  if (!served) co_return co_await refuse_command(replies, *target);
  if (command == kCommandUdpAssociate) {
    // The guard must live until the control connection ends, since dropping it closes the
    // registration. It is opened before the reply, so the client is already registered when it
    // learns where to send datagrams. Without a registry the connection is held all the same.
    auto held = shared.udp_clients ? shared.udp_clients->open(peer.address()) : nullptr;
    // Tells the client the address its datagrams should go to.
    const std::vector<std::uint8_t> granted = socks5_reply(kReplySucceeded, Address{shared.config.udp_bind});
    if (auto s = co_await replies.write(granted); !s) co_return fail(std::move(s.error()));
    if (auto s = co_await hold_udp_control(client); !s) co_return fail(std::move(s.error()));
    co_return std::nullopt;
  }

  auto stream = co_await proxy::connect_unless_own_listener(*shared.connector, *target);
  if (!stream) {
    // No CONNECT reply is sent for this error, but a held method choice is still owed to the
    // client and is flushed.
    if (stream.error().is(InboundErrorKind::NoFocusOutbound)) {
      (void)co_await replies.flush();
      co_return fail(std::move(stream.error()));
    }
    // A refused connect gives 05, an aborted one 04, anything else 03.
    std::uint8_t code = kReplyNetworkUnreachable;
    if (stream.error().is(IoErrorKind::ConnectionRefused)) code = kReplyConnectionRefused;
    else if (stream.error().is(IoErrorKind::ConnectionAborted)) code = kReplyHostUnreachable;
    const std::vector<std::uint8_t> reply = socks5_reply(code, SocketAddress{asio::ip::address_v4::any(), 0});
    auto written = co_await replies.write(reply);
    if (!written) co_return fail(std::move(written.error()));
    co_return fail(std::move(stream.error()));
  }
  // Fetched before success is announced: if it fails, the client gets at most the held method
  // choice and never a success reply.
  auto bound = stream->stream->local_endpoint();
  if (!bound) {
    (void)co_await replies.flush();
    co_return fail(std::move(bound.error()));
  }
  const std::vector<std::uint8_t> reply = socks5_reply(kReplySucceeded, SocketAddress::from(*bound));
  if (auto s = co_await replies.write(reply); !s) co_return fail(std::move(s.error()));
  co_return std::move(*stream);
}

}  // namespace

// Names and passwords are compared byte for byte, so case matters. An unknown name and a wrong
// password give the same result.
bool check_user_password(const std::map<std::string, std::string>& users, std::string_view user,
                         std::string_view password) {
  if (users.empty()) return false;
  auto it = users.find(std::string(user));
  return it != users.end() && it->second == password;
}

namespace {

// The connection's first byte, left in the socket.
asio::awaitable<Result<std::uint8_t>> peek_first_byte(net::TcpStream& client) {
  std::array<std::uint8_t, 1> first;
  // Usually the client's first bytes came with its connection: no wait.
  const ssize_t ready = ::recv(client.socket().native_handle(), first.data(), 1, MSG_PEEK | MSG_DONTWAIT);
  // 0 or -1 is not judged here: a close, an error or simply no data yet all go on to the
  // asynchronous receive, which waits if needed and reports the outcome.
  if (ready == 1) co_return first[0];
  boost::system::error_code ec;
  std::size_t n = co_await client.socket().async_receive(asio::buffer(first), asio::socket_base::message_peek,
                                                         asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  if (n == 0) co_return fail(io_error(IoErrorKind::UnexpectedEof, "date invliad"));
  co_return first[0];
}

// The byte is printed in hex without padding: 0x0A gives "a", 0x16 gives "16".
Error unsupported_version(std::uint8_t first) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(first));
  return io_other(std::string("unsupported socks version ") + hex);
}

}  // namespace

namespace {

// What the opening exchange leaves for the relay: the outbound stream, and the handshake
// stream when the client sent bytes past its request (the relay must read those first).
struct ReadyToRelay {
  proxy::AutoProxyStream outbound;
  // Null when nothing was left over. Held by pointer, so it can leave the handshake's frame
  // without the stream object itself moving.
  std::unique_ptr<HandshakeStream> with_early_bytes;
};

// Everything before the relay: protocol detection, the SOCKS handshake (or serving an
// HTTP client to its end), the outbound's connect and the reply. Nothing when the
// connection ended without a relay. A coroutine of its own, so that its frame is gone
// while the connection relays.
asio::awaitable<Result<std::optional<ReadyToRelay>>> open_connection(net::TcpStream& client,
                                                                     const asio::ip::tcp::endpoint& peer,
                                                                     const std::shared_ptr<const SocksShared>& shared) {
  // Armed before the first byte is awaited, so a client that connects and stays silent is cut off
  // too.
  auto deadline = std::make_unique<net::SocketDeadline>(client.socket(), net::kHandshakeLimit,
                                                        net::SocketDeadline::OnExpiry::ShutDown);
  auto first = co_await peek_first_byte(client);
  if (!first) co_return fail(std::move(first.error()));
  if (starts_http_method(*first)) {
    deadline.reset();  // the HTTP serving keeps its own limit
    // An inbound for UDP alone proxies no HTTP either.
    if (!shared->config.tcp_enabled()) co_return std::nullopt;
    // The client stream is given away here and must not be used afterwards; the caller keeps to
    // this by returning when it gets no outbound.
    auto served = co_await http::serve_http_connection(std::move(client), shared->http);
    if (!served) co_return fail(std::move(served.error()));
    co_return std::nullopt;
  }
  // No known protocol to answer in, so the connection ends without a reply.
  if (*first != kSocks4Version && *first != kSocks5Version) co_return fail(unsupported_version(*first));

  // The peeked byte is still in the socket, so both handshakes read the version again as the first
  // byte of their message.
  auto handshake = std::make_unique<HandshakeStream>(client);
  HandshakeOutcome outbound;
  if (*first == kSocks4Version) {
    outbound = co_await serve_socks4(client, *handshake, *deadline, *shared);
  } else {
    outbound = co_await serve_socks5(client, *handshake, *deadline, peer, *shared);
  }
  // Covers the paths that left the handshake before disarming, and keeps the limit from reaching
  // into the relay.
  deadline.reset();
  if (!outbound) co_return fail(std::move(outbound.error()));
  if (!*outbound) co_return std::nullopt;
  ReadyToRelay ready{std::move(**outbound), nullptr};
  // Bytes the client sent right after its request are the relay's first data.
  if (handshake->finish_handshake()) ready.with_early_bytes = std::move(handshake);
  co_return std::move(ready);
}

}  // namespace

// Kept small: this frame lives as long as the connection relays.
asio::awaitable<Status> handle_socks_connection(net::TcpStream client, asio::ip::tcp::endpoint peer,
                                                std::shared_ptr<const SocksShared> shared) {
  // The client stays in this frame and is lent by reference, because the relay and any leftover
  // HandshakeStream still need it.
  auto opened = co_await open_connection(client, peer, shared);
  if (!opened) co_return fail(std::move(opened.error()));
  if (!*opened) co_return Status{};
  // Declared after the client, so it is destroyed before it.
  std::unique_ptr<HandshakeStream> early = std::move((*opened)->with_early_bytes);
  proxy::AutoProxyStream outbound = std::move((*opened)->outbound);
  // Drops the emptied result instead of keeping it for the whole relay.
  opened = std::nullopt;
  proxy::ConnectionLog log("socks", peer);
  // Must come before the outbound is moved into the relay below.
  log.placed(outbound.placement.get());
  // The cast gives both branches one common type, so a reference to either stream can be bound.
  AsyncStream& from = early ? static_cast<AsyncStream&>(*early) : client;
  auto relaying = proxy::relay_tcp(from, std::move(outbound), log.totals());
  Status relayed = co_await std::move(relaying);
  log.ended(relayed);
  co_return relayed;
}

// Not a coroutine itself: it hands back the awaitable of serve_connections. The handler owns a
// share of the common state and gives each connection its own.
asio::awaitable<Status> socks_accept_loop(net::TcpListener listener, std::shared_ptr<const SocksShared> shared) {
  net::ConnectionHandler serve = [shared = std::move(shared)](asio::ip::tcp::socket socket,
                                                              asio::ip::tcp::endpoint peer) {
    return handle_socks_connection(net::TcpStream(std::move(socket)), peer, shared);
  };
  return net::serve_connections(std::move(listener), std::move(serve));
}

asio::awaitable<Status> run_socks_server(Server server) {
  std::vector<asio::awaitable<Status>> servers;
  // The shared state is copied, not moved, because the UDP relay's configuration below reads it
  // again.
  servers.push_back(socks_accept_loop(std::move(server.listener), server.shared));
  // Without a UDP socket the accept loop is the only task, and its end alone decides the outcome.
  if (server.udp_socket) {
    servers.push_back(run_socks5_udp_relay(
        Socks5UdpRelayConfig{server.udp_socket, server.context, server.focus, server.shared->udp_clients,
                             server.shared->config.udp_capacity, server.shared->config.udp_expiry}));
  }
  auto outcome = co_await runtime::first_of(std::move(servers));
  co_return outcome.status;
}

}  // namespace kelvra::socks
