/*
 * Accepts Shadowsocks 2022 clients over TCP and UDP on one loopback port number, checks each
 * header and echoes the payload back encrypted. A TCP connection keeps one nonce sequence for each
 * direction, while each datagram is opened and answered on its own with packet ids kept by client
 * session. Invalid input throws Refused, which ends that connection or drops that datagram and
 * raises a counter. The network side runs on one thread; the lists of targets and packets it fills
 * are read by tests under a mutex.
 */
#include "tests/support/ss2022_server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/common/bytes.hpp"
#include "core/crypto/aead.hpp"
#include "core/crypto/aes_block.hpp"
#include "core/crypto/blake3.hpp"
#include "core/crypto/fast_random.hpp"
#include "core/crypto/random.hpp"
#include "core/outbound/shadowsocks/ss2022_keys.hpp"

namespace kelvra::test {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using asio::ip::udp;

constexpr std::size_t kTag = 16;

// Thrown for input that breaks the protocol, and kept apart from socket errors so that a client
// merely hanging up is not counted as refused.
struct Refused {};

// Appends the low `n` bytes of `v`, high byte first: 300 in two bytes gives 1 and 44. get_be() is
// the inverse.
void put_be(Bytes& out, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}
std::uint64_t get_be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

bool is_aes(shadowsocks::SsMethod m) {
  return m == shadowsocks::SsMethod::Blake3Aes128Gcm || m == shadowsocks::SsMethod::Blake3Aes256Gcm;
}

// Identity headers name the next key by the first 16 bytes of its BLAKE3 hash, which fills exactly
// one AES block.
std::array<std::uint8_t, 16> hash16(std::span<const std::uint8_t> key) {
  const auto h = crypto::blake3_hash(key);
  std::array<std::uint8_t, 16> out;
  std::copy_n(h.begin(), 16, out.begin());
  return out;
}

// Appends the plaintext with room for its tag and encrypts it in place, leaving earlier bytes of
// `out` alone. Calls must follow wire order, because the parts of a stream share one nonce
// sequence.
void seal(crypto::AeadNonceSequence& s, Bytes& out, std::span<const std::uint8_t> plain) {
  const std::size_t at = out.size();
  out.insert(out.end(), plain.begin(), plain.end());
  out.resize(out.size() + kTag);
  s.seal_next(std::span(out).subspan(at));
}

}  // namespace

struct Ss2022Server::Impl {
  explicit Impl(Ss2022ServerOptions o)
      : opt(std::move(o)), acceptor(ctx, tcp::endpoint(asio::ip::address_v4::loopback(), 0)), udp_socket(ctx) {
    // The UDP port of the acceptor's number may be taken on a busy machine: try other
    // numbers until both are free.
    for (int attempt = 0;; ++attempt) {
      const auto port = acceptor.local_endpoint().port();
      boost::system::error_code ec;
      udp_socket.open(udp::v4(), ec);
      if (!ec) udp_socket.bind(udp::endpoint(asio::ip::address_v4::loopback(), port), ec);
      if (!ec || attempt == 50) break;
      // The socket must be closed before the next round can open it again; the new acceptor brings
      // another port number from the kernel.
      udp_socket.close(ec);
      acceptor = tcp::acceptor(ctx, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    }
  }

  Ss2022ServerOptions opt;
  // Declared before the acceptor and the UDP socket, which are built on it and must be destroyed
  // first.
  asio::io_context ctx;
  tcp::acceptor acceptor;
  udp::socket udp_socket;
  // Guards what the io thread writes and the test's thread reads. It is held only for short steps,
  // never across a co_await.
  mutable std::mutex mu;
  std::vector<Address> targets;
  std::vector<Ss2022UdpSeen> seen;
  int refused = 0;
  // client session id -> (server session id, last server packet id)
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> sessions;

  std::size_t key_size() const { return shadowsocks::method_info(opt.method).key_size; }
  std::uint64_t now_seconds() const { return opt.clock(); }
  // The time this server claims, `clock_skew` seconds off (a negative skew wraps round,
  // which is the subtraction in unsigned arithmetic).
  std::uint64_t skewed_now() const { return now_seconds() + static_cast<std::uint64_t>(opt.clock_skew); }
  void check_time(std::uint64_t ts) const {
    // The unsigned difference read as signed gives the distance in both directions: with the clock
    // at 1000, 970 and 1030 pass, while 969 and 1031 are refused.
    const auto diff = std::int64_t(ts - now_seconds());
    if (diff > 30 || diff < -30) throw Refused{};
  }

  void record(const Address& a) {
    std::lock_guard lock(mu);
    targets.push_back(a);
  }
  void count_refusal() {
    std::lock_guard lock(mu);
    ++refused;
  }

  std::unique_ptr<crypto::Aead> tcp_cipher(std::span<const std::uint8_t> salt) {
    auto c = shadowsocks::ss2022_tcp_session_cipher(opt.method, opt.user_key, salt);
    if (!c) throw Refused{};
    return std::move(*c);
  }

  // The key after identity key i: the next identity key, or the user key.
  std::span<const std::uint8_t> next_key(std::size_t i) const {
    // With two identity keys, next_key(0) is the second identity key and next_key(1) is the user
    // key.
    return i + 1 < opt.identity_keys.size() ? std::span<const std::uint8_t>(opt.identity_keys[i + 1])
                                            : std::span<const std::uint8_t>(opt.user_key);
  }

  // --- TCP -----------------------------------------------------------------------------
  awaitable<void> accept_loop() {
    for (;;) {
      auto s = co_await acceptor.async_accept(use_awaitable);
      s.set_option(tcp::no_delay(true));
      asio::co_spawn(ctx, serve(std::move(s)), asio::detached);
    }
  }

  // Waits for exactly `n` bytes. An early end throws a system error, which serve() swallows
  // without counting it.
  static awaitable<Bytes> read_n(tcp::socket& s, std::size_t n) {
    Bytes b(n);
    co_await asio::async_read(s, asio::buffer(b), use_awaitable);
    co_return b;
  }

  awaitable<void> serve(tcp::socket s) {
    try {
      co_await serve_connection(s);
    } catch (const Refused&) {
      count_refusal();
    } catch (...) {
    }
  }

  // Reads the salt, one 16-byte block for each identity key, a sealed fixed header, a sealed
  // variable header and then sealed chunks. The order is binding: the salt is needed for every
  // key, and the fixed header gives the size of the variable one.
  awaitable<void> serve_connection(tcp::socket& s) {
    const std::size_t salt_size = key_size();
    const Bytes salt = co_await read_n(s, salt_size);
    for (std::size_t i = 0; i < opt.identity_keys.size(); ++i) {
      Bytes block = co_await read_n(s, 16);
      std::array<std::uint8_t, 32> subkey;
      // Each block is encrypted under a subkey made from identity key i and this connection's
      // salt, and must decrypt to the hash of the next key. Only the first key_size() bytes of the
      // subkey serve as the AES key.
      crypto::blake3_derive_key("shadowsocks 2022 identity subkey", {opt.identity_keys[i], salt}, subkey);
      auto aes = crypto::AesBlockCipher::create(std::span(subkey).first(key_size()));
      aes->decrypt(std::span(block).first<16>());
      const auto expected = hash16(next_key(i));
      if (!std::equal(expected.begin(), expected.end(), block.begin())) throw Refused{};
    }
    crypto::AeadNonceSequence in(tcp_cipher(salt));
    // The 11 bytes are the type (0 for a client), eight bytes of time and two of length.
    Bytes fixed = co_await read_n(s, 11 + kTag);
    if (!in.open_next(fixed) || fixed[0] != 0) throw Refused{};
    check_time(get_be(&fixed[1], 8));
    const std::size_t first_len = get_be(&fixed[9], 2);
    Bytes variable = co_await read_n(s, first_len + kTag);
    if (!in.open_next(variable)) throw Refused{};
    variable.resize(first_len);
    ByteReader reader{variable, 0};
    auto target = decode_address(reader);
    if (!target || reader.remaining() < 2) throw Refused{};
    // The address is followed by a two-byte padding length, the padding and the first payload. In
    // a 30-byte header with a 7-byte address and 5 bytes of padding, the payload starts at 14 and
    // has 16 bytes.
    const std::size_t padding = get_be(variable.data() + reader.position, 2);
    if (reader.remaining() < 2 + padding) throw Refused{};
    record(*target);
    const Bytes first_payload(variable.data() + reader.position + 2 + padding, variable.data() + variable.size());

    // Response header and the first payload back.
    Bytes server_salt(salt_size);
    // A fresh salt gives the answering direction a session key of its own, so its nonce sequence
    // does not collide with the client's.
    crypto::random_bytes(server_salt);
    crypto::AeadNonceSequence out(tcp_cipher(server_salt));
    Bytes response = server_salt;
    Bytes header{opt.response_type};
    put_be(header, skewed_now(), 8);
    // Echoing the client's salt ties the response to this request.
    header.insert(header.end(), salt.begin(), salt.end());
    // Byte 9 is the first byte of the echoed salt, after one byte of type and eight of time.
    if (opt.wrong_salt_echo) header[9] ^= 0x01;
    put_be(header, first_payload.size(), 2);
    seal(out, response, header);
    seal(out, response, first_payload);
    if (opt.split_response_header) {
      // The cut falls inside the sealed header, so the client first gets the salt and ten bytes,
      // and the rest about 50 ms later.
      const std::size_t cut = salt_size + 10;
      co_await asio::async_write(s, asio::buffer(response.data(), cut), use_awaitable);
      asio::steady_timer t(ctx, std::chrono::milliseconds(50));
      co_await t.async_wait(use_awaitable);
      co_await asio::async_write(s, asio::buffer(response.data() + cut, response.size() - cut), use_awaitable);
    } else {
      co_await asio::async_write(s, asio::buffer(response), use_awaitable);
    }

    // Then echo chunk by chunk until the client ends its side.
    for (;;) {
      // A chunk is a sealed two-byte length followed by the sealed data: for 300 bytes the loop
      // reads 18 and then 316. The echo has the same shape, and both sides must process the length
      // before the data to keep their nonces in step.
      Bytes length(2 + kTag);
      boost::system::error_code ec;
      co_await asio::async_read(s, asio::buffer(length), asio::redirect_error(use_awaitable, ec));
      if (ec) break;
      if (!in.open_next(length)) throw Refused{};
      Bytes data = co_await read_n(s, get_be(length.data(), 2) + kTag);
      if (!in.open_next(data)) throw Refused{};
      data.resize(data.size() - kTag);
      Bytes chunk;
      Bytes len_plain;
      put_be(len_plain, data.size(), 2);
      seal(out, chunk, len_plain);
      seal(out, chunk, data);
      co_await asio::async_write(s, asio::buffer(chunk), use_awaitable);
    }
    s.shutdown(tcp::socket::shutdown_send);
  }

  // --- UDP -----------------------------------------------------------------------------
  awaitable<void> udp_loop() {
    Bytes buf(65536);
    for (;;) {
      udp::endpoint from;
      const std::size_t n = co_await udp_socket.async_receive_from(asio::buffer(buf), from, use_awaitable);
      try {
        // The datagram is copied because it is decrypted in place, while `buf` serves the next
        // receive.
        co_await handle_datagram(Bytes(buf.data(), buf.data() + n), from);
      } catch (const Refused&) {
        count_refusal();
      }
    }
  }

  std::unique_ptr<crypto::Aead> udp_cipher(std::uint64_t session_id) {
    auto c = shadowsocks::ss2022_udp_session_cipher(opt.method, opt.user_key, session_id);
    if (!c) throw Refused{};
    return std::move(*c);
  }

  awaitable<void> handle_datagram(Bytes p, udp::endpoint from) {
    std::uint64_t sid = 0, pid = 0;
    std::size_t body = 0;
    if (is_aes(opt.method)) {
      const std::size_t m = opt.identity_keys.size();
      // The least a datagram can hold is the header, one block for each identity key, 11 bytes of
      // fixed fields and the tag: 59 bytes with one identity key.
      if (p.size() < 16 * (1 + m) + kTag + 11) throw Refused{};
      std::array<std::uint8_t, 16> header;
      std::copy_n(p.begin(), 16, header.begin());
      // The header holding session and packet id is a single AES block, encrypted with the first
      // identity key if there is one, otherwise with the user key.
      const auto& header_key = m ? opt.identity_keys[0] : opt.user_key;
      crypto::AesBlockCipher::create(header_key)->decrypt(header);
      for (std::size_t i = 0; i < m; ++i) {
        std::array<std::uint8_t, 16> block;
        std::copy_n(p.data() + 16 * (1 + i), 16, block.begin());
        // An identity block decrypts to the next key's hash XORed with the plain header, so the
        // header has to be decrypted first.
        crypto::AesBlockCipher::create(opt.identity_keys[i])->decrypt(block);
        const auto expected = hash16(next_key(i));
        for (std::size_t j = 0; j < 16; ++j)
          if ((block[j] ^ header[j]) != expected[j]) throw Refused{};
      }
      sid = get_be(header.data(), 8);
      pid = get_be(header.data() + 8, 8);
      body = 16 * (1 + m);
      const std::size_t n = p.size() - body - kTag;
      // The nonce is the last 12 bytes of the plain header: the low half of the session id and the
      // whole packet id.
      if (!udp_cipher(sid)->open(std::span(header).subspan(4), {}, std::span(p).subspan(body, n),
                                 std::span(p).subspan(body + n).first<kTag>()))
        throw Refused{};
    } else {
      if (p.size() < 24 + 16 + 11 + kTag) throw Refused{};
      const std::size_t n = p.size() - 24 - kTag;
      // Here the ids are inside the encrypted part, so no session id is known yet and 0 is passed.
      // The datagram starts with its 24-byte nonce; once opened, the session id is at 24, the
      // packet id at 32 and the common fields at 40.
      if (!udp_cipher(0)->open(std::span(p).first(24), {}, std::span(p).subspan(24, n),
                               std::span(p).subspan(24 + n).first<kTag>()))
        throw Refused{};
      sid = get_be(&p[24], 8);
      pid = get_be(&p[32], 8);
      body = 40;
    }
    const std::size_t end = p.size() - kTag;
    if (p[body] != 0) throw Refused{};
    check_time(get_be(&p[body + 1], 8));
    const std::size_t padding = get_be(&p[body + 9], 2);
    // Both layouts continue alike: type, time, padding length, padding, address, payload. With the
    // body at 16 and 5 bytes of padding the address starts at 32. Padding that runs past the end
    // is refused before the address is decoded.
    ByteReader reader{std::span(p).first(end), body + 11 + padding};
    if (reader.position > end) throw Refused{};
    auto target = decode_address(reader);
    if (!target) throw Refused{};
    const Bytes payload(p.data() + reader.position, p.data() + end);

    std::uint64_t server_sid = 0, server_pid = 0;
    {
      // The inner block releases the lock before the sends below suspend the coroutine.
      std::lock_guard lock(mu);
      seen.push_back({sid, pid});
      targets.push_back(*target);
      auto [it, fresh] = sessions.try_emplace(sid, 0, 0);
      // A new client session gets a random server session id; setting the lowest bit keeps it from
      // being zero. Its packet ids count up from 1.
      if (fresh) it->second.first = crypto::fast_random_u64() | 1;
      server_sid = it->second.first;
      server_pid = ++it->second.second;
    }
    const Bytes reply = make_reply(server_sid, server_pid, sid, *target, payload);
    // The client then receives four datagrams: ten bytes of junk, a well-formed reply for another
    // client session, the real reply and that reply again. Only the third should reach its caller.
    if (opt.udp_noise) {
      const Bytes junk(10, 0xAB);
      co_await udp_socket.async_send_to(asio::buffer(junk), from, use_awaitable);
      const Bytes foreign = make_reply(server_sid, ++server_pid, sid + 1, *target, payload);
      co_await udp_socket.async_send_to(asio::buffer(foreign), from, use_awaitable);
    }
    co_await udp_socket.async_send_to(asio::buffer(reply), from, use_awaitable);
    if (opt.udp_noise) co_await udp_socket.async_send_to(asio::buffer(reply), from, use_awaitable);
  }

  // Builds type, time, the client's session id, a zero padding length, the source address and the
  // payload, then seals them in the layout of the method. Replies carry no identity blocks.
  Bytes make_reply(std::uint64_t server_sid, std::uint64_t server_pid, std::uint64_t client_sid, const Address& source,
                   const Bytes& payload) {
    Bytes fields{opt.response_type};
    put_be(fields, skewed_now(), 8);
    put_be(fields, client_sid, 8);
    put_be(fields, 0, 2);
    (void)write_address(source, fields);
    fields.insert(fields.end(), payload.begin(), payload.end());
    Bytes out;
    if (is_aes(opt.method)) {
      Bytes header;
      put_be(header, server_sid, 8);
      put_be(header, server_pid, 8);
      out = fields;
      out.resize(out.size() + kTag);
      const std::size_t n = fields.size();
      udp_cipher(server_sid)
          ->seal(std::span(header).subspan(4), {}, std::span(out).first(n), std::span(out).subspan(n).first<kTag>());
      // The header is encrypted last, because sealing the body takes its nonce from the plain
      // header.
      crypto::AesBlockCipher::create(opt.user_key)->encrypt(std::span(header).first<16>());
      out.insert(out.begin(), header.begin(), header.end());
    } else {
      Bytes nonce(24);
      crypto::random_bytes(nonce);
      Bytes plain;
      put_be(plain, server_sid, 8);
      put_be(plain, server_pid, 8);
      plain.insert(plain.end(), fields.begin(), fields.end());
      const std::size_t n = plain.size();
      plain.resize(n + kTag);
      // The ids are sealed together with the fields, and the random nonce goes in front
      // unencrypted.
      udp_cipher(0)->seal(nonce, {}, std::span(plain).first(n), std::span(plain).subspan(n).first<kTag>());
      out = nonce;
      out.insert(out.end(), plain.begin(), plain.end());
    }
    return out;
  }
};

Ss2022Server::Ss2022Server(Ss2022ServerOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->ctx, impl_->accept_loop(), asio::detached);
  asio::co_spawn(impl_->ctx, impl_->udp_loop(), asio::detached);
  // Both loops are queued before run() starts, which would otherwise return for lack of work. The
  // thread holds its own reference to Impl.
  thread_ = std::thread([impl = impl_] { impl->ctx.run(); });
}

Ss2022Server::~Ss2022Server() {
  impl_->ctx.stop();
  thread_.join();
}

std::vector<Address> Ss2022Server::targets() const {
  // The list is copied while the lock is held, so the caller gets a snapshot that later traffic
  // does not change.
  std::lock_guard lock(impl_->mu);
  return impl_->targets;
}

std::vector<Ss2022UdpSeen> Ss2022Server::udp_seen() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

int Ss2022Server::refused() const {
  std::lock_guard lock(impl_->mu);
  return impl_->refused;
}

}  // namespace kelvra::test
