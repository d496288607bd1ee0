/*
 * Runs a TLS server on loopback that checks a password, then unpacks framed data and forwards it
 * to one TCP destination per connection. Impl::serve reads and parses the client's side,
 * pump_destination turns the destination's replies into frames, and writer sends what both put
 * into the session's channel. What a connection did is recorded in a log entry that tests read
 * from their own thread, under the mutex. All coroutines run on a single thread, which the
 * constructor starts and the destructor stops.
 */
#include "tests/support/anytls_server.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include <openssl/evp.h>
#include <boost/asio.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ssl.hpp>

#include "core/common/bytes.hpp"

namespace kelvra::test {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Builds a 7-byte header, command, 32-bit stream number and 16-bit length, both big-endian,
// followed by the data. frame(2, 1, five bytes) gives 02 00 00 00 01 00 05 and the five bytes. The
// length field holds at most 65535, so longer data must be split by the caller.
Bytes frame(std::uint8_t command, std::uint32_t stream, const Bytes& data) {
  Bytes f(7 + data.size());
  f[0] = command;
  f[1] = static_cast<std::uint8_t>(stream >> 24);
  f[2] = static_cast<std::uint8_t>(stream >> 16);
  f[3] = static_cast<std::uint8_t>(stream >> 8);
  f[4] = static_cast<std::uint8_t>(stream);
  f[5] = static_cast<std::uint8_t>(data.size() >> 8);
  f[6] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), f.begin() + 7);
  return f;
}

// The SOCKS5 form of an address: 1 IPv4, 3 name, 4 IPv6; then the port.
std::optional<tcp::endpoint> loopback_destination(const Bytes& a) {
  if (a.size() == 7 && a[0] == 1) {
    asio::ip::address_v4::bytes_type ip{a[1], a[2], a[3], a[4]};
    return tcp::endpoint(asio::ip::address_v4(ip), static_cast<std::uint16_t>((a[5] << 8) | a[6]));
  }
  // The first test makes a[1], the name's length, readable. "localhost" has 9 letters, so its form
  // is exactly 2 + 9 + 2 = 13 bytes. Anything else, IPv6 included, gives nullopt.
  if (a.size() >= 2 && a[0] == 3 && a.size() == 2u + a[1] + 2u) {
    std::string host(a.begin() + 2, a.begin() + 2 + a[1]);
    if (host != "localhost") return std::nullopt;  // tests only reach their own peers
    return tcp::endpoint(asio::ip::address_v4::loopback(),
                         static_cast<std::uint16_t>((a[a.size() - 2] << 8) | a.back()));
  }
  return std::nullopt;
}

using Channel = asio::experimental::channel<void(boost::system::error_code, Bytes)>;

}  // namespace

// io is declared before the acceptor that is built from it. The acceptor binds a free port as soon
// as an Impl exists, before the server thread runs.
struct AnyTlsServer::Impl {
  AnyTlsServerOptions options;
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<AnyTlsConnectionLog> logs;

  using SslSocket = asio::ssl::stream<tcp::socket>;

  // Held by shared_ptr in serve, writer and pump_destination, so the sockets and the channel last
  // until the slowest of the three is done. The channel buffers 64 frames; past that, senders wait
  // for writer.
  struct Session {
    SslSocket ssl;
    tcp::socket destination;
    Channel out;
    std::size_t log_index;
    Session(asio::io_context& io, tcp::socket s, asio::ssl::context& c, std::size_t index)
        : ssl(std::move(s), c), destination(io), out(io, 64), log_index(index) {}
  };

  // Takes an index and not a reference, because a new connection can make the vector move its
  // entries. f runs with the mutex held and must not lock it again.
  template <class F>
  void update_log(std::size_t index, F f) {
    std::lock_guard lock(mutex);
    f(logs[index]);
  }

  // The one place that writes to the TLS stream after the handshake. A stream allows one write at
  // a time, so the other coroutines send their frames through the channel. Ends when serve closes
  // the channel or a write fails.
  static asio::awaitable<void> writer(std::shared_ptr<Session> s) {
    for (;;) {
      boost::system::error_code ec;
      Bytes b = co_await s->out.async_receive(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      co_await asio::async_write(s->ssl, asio::buffer(b), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
  }

  // Replies go out as command 2 on stream 1, and the end of the destination, by close or error, is
  // told to the client as command 3. The 8192-byte buffer keeps each frame well inside the 16-bit
  // length.
  static asio::awaitable<void> pump_destination(std::shared_ptr<Session> s) {
    std::array<std::uint8_t, 8192> buf;
    boost::system::error_code ec;
    for (;;) {
      auto n =
          co_await s->destination.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      co_await s->out.async_send({}, frame(2, 1, Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n))),
                                 asio::redirect_error(asio::use_awaitable, ec));
    }
    co_await s->out.async_send({}, frame(3, 1, {}), asio::redirect_error(asio::use_awaitable, ec));
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    std::size_t index;
    {
      std::lock_guard lock(mutex);
      // The entry is added before the handshake, so a failed one shows up too, and indexes follow
      // the order of acceptance.
      index = logs.size();
      logs.emplace_back();
    }
    auto s = std::make_shared<Session>(io, std::move(socket), tls, index);
    boost::system::error_code ec;
    co_await s->ssl.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      update_log(index, [](auto& l) { l.ended = true; });
      co_return;
    }
    {
      const unsigned char* p = nullptr;
      unsigned len = 0;
      SSL_get0_alpn_selected(s->ssl.native_handle(), &p, &len);
      update_log(index, [&](auto& l) { l.alpn.assign(reinterpret_cast<const char*>(p), len); });
    }
    asio::co_spawn(io, writer(s), asio::detached);

    // Bytes received but not yet parsed. Reads need not match frame borders, so an incomplete
    // frame waits here for the next read.
    Bytes in;
    bool authenticated = false, opened = false, seen_padding = false;
    int data_frames = 0;
    std::array<std::uint8_t, 65536> buf;
    for (;;) {
      auto n = co_await s->ssl.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        bool clean = ec == asio::error::eof;  // close_notify came first
        update_log(index, [&](auto& l) { l.close_notify = clean; });
        break;
      }
      // OpenSSL returns data from at most one TLS record per read, and the buffer is larger than a
      // record's 16384-byte limit, so n is the size of one record's content.
      update_log(index, [&](auto& l) { l.records.push_back(n); });
      in.insert(in.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
      if (!authenticated) {
        // The opening is a 32-byte digest, a big-endian padding length and the padding. With 0 and
        // 30 in the length bytes, 34 + 30 = 64 bytes must arrive before the password is checked.
        if (in.size() < 34) continue;
        std::size_t pad = std::size_t{in[32]} << 8 | in[33];
        if (in.size() < 34 + pad) continue;
        unsigned char digest[32];
        EVP_Digest(options.password.data(), options.password.size(), digest, nullptr, EVP_sha256(), nullptr);
        if (!std::equal(digest, digest + 32, in.begin())) break;  // a stranger: hang up
        authenticated = true;
        update_log(index, [&](auto& l) {
          l.authenticated = true;
          l.auth_padding = pad;
        });
        // Frames may follow the padding in the same read; what remains goes straight to the loop
        // below.
        in.erase(in.begin(), in.begin() + 34 + static_cast<std::ptrdiff_t>(pad));
      }
      bool stop = false;
      // One read can hold several frames. The data is copied out before the frame is erased from
      // the front of the buffer.
      while (!stop && in.size() >= 7) {
        std::size_t length = std::size_t{in[5]} << 8 | in[6];
        if (in.size() < 7 + length) break;
        std::uint8_t command = in[0];
        Bytes data(in.begin() + 7, in.begin() + 7 + static_cast<std::ptrdiff_t>(length));
        in.erase(in.begin(), in.begin() + 7 + static_cast<std::ptrdiff_t>(length));
        switch (command) {
          case 0:
            // Records the size of the first such frame; later ones are discarded unrecorded.
            if (!seen_padding) update_log(index, [&](auto& l) { l.open_padding = data.size(); });
            seen_padding = true;
            break;
          case 4:
            update_log(index, [&](auto& l) { l.settings.assign(data.begin(), data.end()); });
            if (options.push_scheme)
              co_await s->out.async_send({},
                                         frame(6, 0, Bytes(options.push_scheme->begin(), options.push_scheme->end())),
                                         asio::redirect_error(asio::use_awaitable, ec));
            break;
          case 9: update_log(index, [](auto& l) { ++l.heartbeat_replies; }); break;
          case 2:
            // The first command 2 frame carries the destination and nothing else, since
            // loopback_destination wants an exact size. Forwarded data starts with the second one.
            if (!opened) {
              opened = true;
              if (options.alert_first) {
                std::string text = "refused by the test";
                co_await s->out.async_send({}, frame(5, 0, Bytes(text.begin(), text.end())),
                                           asio::redirect_error(asio::use_awaitable, ec));
                break;
              }
              auto target = loopback_destination(data);
              if (!target) {
                // break leaves just the switch; stop is what ends the frame loop and then the
                // connection.
                stop = true;
                break;
              }
              // Awaited here, so frames behind the address are not handled before the destination
              // is connected.
              co_await s->destination.async_connect(*target, asio::redirect_error(asio::use_awaitable, ec));
              if (ec) {
                stop = true;
                break;
              }
              asio::co_spawn(io, pump_destination(s), asio::detached);
              break;
            }
            // The address frame is not counted but empty data frames are. With heartbeat_after at
            // 2, the request follows the third command 2 frame, and the equality test sends it
            // once.
            ++data_frames;
            if (!data.empty())
              co_await asio::async_write(s->destination, asio::buffer(data),
                                         asio::redirect_error(asio::use_awaitable, ec));
            if (data_frames == options.heartbeat_after)
              co_await s->out.async_send({}, frame(8, 0, {}), asio::redirect_error(asio::use_awaitable, ec));
            break;
          // Other commands are skipped; their data has already been taken out of the buffer.
          default: break;
        }
      }
      if (stop) break;
    }
    // The last change to this entry, so a copy from wait_for_end is complete. Closing the
    // destination then ends pump_destination's read, and closing the channel ends writer.
    update_log(index, [](auto& l) { l.ended = true; });
    s->destination.close(ec);
    s->out.close();
    s->ssl.lowest_layer().close(ec);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = co_await acceptor.async_accept(asio::use_awaitable);
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

// The TLS context is complete before the thread starts accepting. A certificate or key that cannot
// be loaded throws from here.
AnyTlsServer::AnyTlsServer(AnyTlsServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->tls.use_certificate_chain_file(impl_->options.cert.cert);
  impl_->tls.use_private_key_file(impl_->options.cert.key, asio::ssl::context::pem);
  // The client's list is a row of length-prefixed names: 2 'h' '2' selects "h2" with length 2. An
  // empty or malformed list gives NOACK, and the handshake goes on without ALPN.
  SSL_CTX_set_alpn_select_cb(
      impl_->tls.native_handle(),
      [](SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned inlen, void*) {
        // Take the client's first choice.
        if (inlen == 0 || in[0] == 0 || in[0] + 1u > inlen) return SSL_TLSEXT_ERR_NOACK;
        *out = in + 1;
        *outlen = in[0];
        return SSL_TLSEXT_ERR_OK;
      },
      nullptr);
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

// The coroutines use Impl through a plain pointer, so the thread must be joined before impl_ is
// released.
AnyTlsServer::~AnyTlsServer() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t AnyTlsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<AnyTlsConnectionLog> AnyTlsServer::logs() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->logs;
}

// Polls 250 times at 20 ms, about 5 seconds, then gives nullopt. An index not yet accepted is
// waited for like an unfinished one. The lock is released before the sleep so that the server can
// write its log.
std::optional<AnyTlsConnectionLog> AnyTlsServer::wait_for_end(std::size_t index) const {
  for (int i = 0; i < 250; ++i) {
    {
      std::lock_guard lock(impl_->mutex);
      if (index < impl_->logs.size() && impl_->logs[index].ended) return impl_->logs[index];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace kelvra::test
