/*
 * Runs the client end of a UDP session on a connected socket. Sending takes new ids, encrypts into
 * a reused buffer and awaits the socket. Receiving loops until a datagram decrypts in the caller's
 * buffer and passes the reply checks, which compare the client session id and then consult a
 * replay window chosen by server session id.
 */
#include "core/outbound/shadowsocks/udprelay/ss_udp_session.hpp"

#include <limits>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/crypto/fast_random.hpp"
#include "core/outbound/shadowsocks/udprelay/udp_error.hpp"

namespace kelvra::shadowsocks {
namespace {

namespace asio = boost::asio;

constexpr std::size_t kKeptServerSessions = 4;

}  // namespace

// Zero is skipped because `previous_session_id_` uses it to mean that there is no previous
// session.
std::uint64_t random_session_id() {
  for (;;)
    if (const std::uint64_t id = crypto::fast_random_u64(); id != 0) return id;
}

SsUdpSession::SsUdpSession(asio::ip::udp::socket socket, SsMethod method, std::vector<std::uint8_t> key,
                           SharedIdentityKeys identity_keys, UnixClock clock)
    : socket_(std::move(socket)),
      method_(method),
      key_(std::move(key)),
      identity_keys_(std::move(identity_keys)),
      clock_(std::move(clock)),
      session_id_(random_session_id()) {}

Result<SsUdpSession> new_ss_udp_session(asio::ip::udp::socket socket, SsMethod method,
                                        std::span<const std::uint8_t> key, SharedIdentityKeys identity_keys,
                                        UnixClock clock) {
  // A null key list becomes an empty one, so later code can dereference the pointer without a
  // check.
  if (!identity_keys) identity_keys = std::make_shared<const std::vector<std::vector<std::uint8_t>>>();
  if (is_2022_method(method))
    if (auto ok = check_ss2022_keys(method, key, *identity_keys); !ok) return fail(std::move(ok.error()));
  return SsUdpSession(std::move(socket), method, {key.begin(), key.end()}, std::move(identity_keys), std::move(clock));
}

void SsUdpSession::advance_ids() {
  if (packet_id_ == std::numeric_limits<std::uint64_t>::max()) {
    // The old id is kept so that replies to packets sent before the roll-over still pass
    // accept_reply.
    previous_session_id_ = session_id_;
    session_id_ = random_session_id();
    packet_id_ = 1;
  } else {
    ++packet_id_;
  }
}

asio::awaitable<Result<std::size_t>> SsUdpSession::send(std::span<const std::uint8_t> payload, const Address& target) {
  // The ids advance before encryption, so a failed send still uses them up and a retry gets new
  // ones. With the initial packet id of 1, the first packet carries 2.
  advance_ids();
  // The buffer is a member that the pending socket operation reads, so a second send must not
  // start until this one finishes.
  out_.clear();
  if (auto ok =
          encrypt_udp_packet(method_, key_, *identity_keys_, target, session_id_, packet_id_, payload, out_, clock_());
      !ok)
    co_return fail(std::move(ok.error()).wrap(IoErrorKind::Other, "shadowsocks udp send err:"));
  boost::system::error_code ec;
  const std::size_t sent =
      co_await socket_.async_send(asio::buffer(out_), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec).wrap(IoErrorKind::Other, "shadowsocks udp send err:"));
  co_return sent;
}

asio::awaitable<Result<ReceivedDatagram>> SsUdpSession::receive(std::span<std::uint8_t> buf) {
  for (;;) {
    boost::system::error_code ec;
    const std::size_t n = co_await socket_.async_receive(asio::buffer(buf.data(), buf.size()),
                                                         asio::redirect_error(asio::use_awaitable, ec));
    // An earlier datagram that found no listener is reported on the next receive of a
    // connected socket; like the connection-reset reports elsewhere, it is not this
    // datagram's failure.
    if (ec == asio::error::connection_refused) continue;
    if (ec) co_return fail(io_error_from(ec).wrap(IoErrorKind::Other, "shadowsocks udp recv err:"));
    // Decryption overwrites `buf`, and a dropped datagram's bytes are simply replaced by the next
    // receive.
    auto packet = decrypt_udp_packet(method_, key_, buf.first(n), clock_());
    if (!packet || !accept_reply(*packet)) continue;  // dropped: not ours, broken or replayed
    co_return ReceivedDatagram{packet->payload_length, std::move(packet->source)};
  }
}

Status SsUdpSession::accept_reply(const DecodedUdpPacket& packet) {
  // Packets without ids, as the older method families give, have nothing to compare and are
  // accepted.
  if (!packet.ids) return {};
  const auto& ids = *packet.ids;
  // The session check comes before the window, so a foreign reply neither creates a window nor
  // marks a packet id as seen.
  if (ids.client_session_id != session_id_ &&
      (previous_session_id_ == 0 || ids.client_session_id != previous_session_id_))
    return fail(udp_foreign_session(ids.client_session_id));
  if (!window_for(ids.server_session_id).accept(ids.packet_id))
    return fail(udp_replayed(ids.server_session_id, ids.packet_id));
  return {};
}

ReplayWindow& SsUdpSession::window_for(std::uint64_t server_session_id) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->first == server_session_id) {
      // Rotation moves the match to the back and keeps the others in order: A B C D with a hit on
      // B becomes A C D B.
      if (std::next(it) != windows_.end()) std::rotate(it, std::next(it), windows_.end());
      return windows_.back().second;
    }
  }
  // The front is the window unused for longest. The returned reference holds only until the next
  // call, which may move or erase elements.
  if (windows_.size() == kKeptServerSessions) windows_.erase(windows_.begin());
  windows_.emplace_back(server_session_id, ReplayWindow{});
  return windows_.back().second;
}

}  // namespace kelvra::shadowsocks
