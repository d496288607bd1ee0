// The outbound datagram: a proxied UDP channel that sends to and receives from
// destination addresses, either a shadowsocks UDP session with the server or a SOCKS5
// UDP association.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/address.hpp"
#include "core/common/error.hpp"
#include "core/common/stream.hpp"
#include "core/net/socket_options.hpp"
#include "core/outbound/outbound_settings.hpp"
#include "core/outbound/shadowsocks/udprelay/ss_udp_session.hpp"

namespace kelvra::outbound {

// A SOCKS5 UDP association: the UDP socket connected to the relay address the server
// returned, and the TCP control connection whose life bounds the association.
class Socks5Datagram {
 public:
  explicit Socks5Datagram(boost::asio::ip::udp::socket socket) : socket_(std::move(socket)) {}

  // Marks the association made; the control stream is kept open for its life. Fails
  // with "udp is associated" when it already is.
  Status associate(StreamPtr control);
  bool associated() const { return associated_; }
  boost::asio::ip::udp::socket& socket() { return socket_; }

  // Sends 00 00 00, the target and the payload in one datagram; the result counts the
  // payload bytes only. Failures: "socks5 udp send err:" + cause ("udp not associated"
  // before the association).
  boost::asio::awaitable<Result<std::size_t>> send(std::span<const std::uint8_t> payload, const Address& target);
  // Waits for the next datagram of fragment number 0 (fragments are dropped) and moves
  // its payload to the start of `buf`. Failure (of the socket, or a datagram whose header
  // does not decode): "socks5 udp recv  err:" + cause.
  boost::asio::awaitable<Result<shadowsocks::ReceivedDatagram>> receive(std::span<std::uint8_t> buf);

 private:
  boost::asio::ip::udp::socket socket_;
  StreamPtr control_;
  bool associated_ = false;
};

class OutboundDatagram {
 public:
  using Variant = std::variant<shadowsocks::SsUdpSession, Socks5Datagram>;

  explicit OutboundDatagram(shadowsocks::SsUdpSession session) : v_(std::move(session)) {}
  explicit OutboundDatagram(Socks5Datagram socks) : v_(std::move(socks)) {}

  // Sends one datagram to `target`; the result is the count of bytes the traffic
  // counters take for it (the whole shadowsocks packet; the SOCKS5 payload).
  boost::asio::awaitable<Result<std::size_t>> send_to(std::span<const std::uint8_t> payload, const Address& target);
  // Receives the next valid datagram; see the variants.
  boost::asio::awaitable<Result<shadowsocks::ReceivedDatagram>> receive_from(std::span<std::uint8_t> buf);

  Variant& get() { return v_; }

 private:
  Variant v_;
};

// The largest UDP payload; receive buffers of this size hold any datagram whole.
inline constexpr std::size_t kMaxDatagramSize = 65535;

// Sends one datagram and, on success, adds its counted bytes to `uploaded`.
boost::asio::awaitable<Status> send_outbound_datagram(OutboundDatagram& datagram, std::span<const std::uint8_t> payload,
                                                      const Address& target, std::atomic<std::uint64_t>& uploaded);

// Opens a shadowsocks UDP session to `server`: a UDP socket of the server's family, bound
// with `options` (`bind_outbound_udp_socket`) and connected to it.
boost::asio::awaitable<Result<shadowsocks::SsUdpSession>> open_ss_udp_session(
    boost::asio::ip::udp::endpoint server, shadowsocks::SsMethod method, std::span<const std::uint8_t> key,
    shadowsocks::SharedIdentityKeys identity_keys, const net::ConnectOpts& options = {});
// The same with the method, key and identity keys of a server configuration; `server` is
// the configuration's server address, resolved.
boost::asio::awaitable<Result<shadowsocks::SsUdpSession>> open_ss_udp_session(boost::asio::ip::udp::endpoint server,
                                                                              const SsServerConfig& config);

// Makes a SOCKS5 UDP association through the server at `server`: TCP connect with
// `options`, the greeting with the single method 0, UDP ASSOCIATE, and a UDP socket of the
// relay address's family, bound with `options` and connected to the relay address of the
// reply (the server's own address when the reply names an unspecified one; a name through
// the system resolver, trying its addresses in turn). Failures carry the SOCKS5 exchange's
// texts.
boost::asio::awaitable<Result<Socks5Datagram>> open_socks5_datagram(boost::asio::ip::tcp::endpoint server,
                                                                    const net::ConnectOpts& options = {});

}  // namespace kelvra::outbound
