/*
 * Relays TLS records between a client and a handshake server until a client record carries a valid
 * password tag, then carries the client's data to a second server. serve() connects both servers
 * and forwards the ClientHello, after which upstream() and downstream() run side by side on one
 * shared Session. upstream() finds the tag and calls switch_to_data(), whose closing of the
 * handshake socket wakes downstream() and sends it on to the data server. All of this runs on the
 * single thread that drives the io_context, so session state needs no lock.
 */
#include "tests/support/shadowtls_server.hpp"

#include <optional>
#include <thread>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <boost/asio.hpp>

#include "core/common/bytes.hpp"

namespace kelvra::test {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Incremental HMAC-SHA1 with tags from copies.
class Mac {
 public:
  explicit Mac(const std::string& key) : ctx_(EVP_MAC_CTX_new(mac())) {
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
    static const unsigned char empty = 0;
    EVP_MAC_init(ctx_, key.empty() ? &empty : reinterpret_cast<const unsigned char*>(key.data()), key.size(), params);
  }
  // The context is duplicated, so a copy starts from the same input and then goes its own way. The
  // version 3 client and server MACs are branched off the handshake MAC like this.
  Mac(const Mac& o) : ctx_(EVP_MAC_CTX_dup(o.ctx_)) {}
  Mac& operator=(const Mac& o) {
    if (this != &o) {
      EVP_MAC_CTX_free(ctx_);
      ctx_ = EVP_MAC_CTX_dup(o.ctx_);
    }
    return *this;
  }
  ~Mac() { EVP_MAC_CTX_free(ctx_); }
  void update(const std::uint8_t* p, std::size_t n) { EVP_MAC_update(ctx_, p, n); }
  void update(const Bytes& b) { update(b.data(), b.size()); }
  // Finalising ends a context, so it is done on a duplicate and the running MAC can take more
  // input. SHA-1 gives 20 bytes, of which the first `n` are kept; `n` must not exceed 20.
  Bytes tag(std::size_t n) const {
    EVP_MAC_CTX* c = EVP_MAC_CTX_dup(ctx_);
    Bytes out(20);
    std::size_t len = 0;
    EVP_MAC_final(c, out.data(), &len, out.size());
    EVP_MAC_CTX_free(c);
    out.resize(n);
    return out;
  }

 private:
  static EVP_MAC* mac() {
    static EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return m;
  }
  EVP_MAC_CTX* ctx_;
};

struct Record {
  std::uint8_t type = 0;
  std::uint8_t version[2] = {3, 3};
  Bytes body;
  // The length goes out as two bytes, high byte first: a body of 300 bytes gives 1 and 44. It must
  // therefore stay within 65535 bytes, including any tag put in front.
  Bytes wire() const {
    Bytes w = {type, version[0], version[1], static_cast<std::uint8_t>(body.size() >> 8),
               static_cast<std::uint8_t>(body.size())};
    w.insert(w.end(), body.begin(), body.end());
    return w;
  }
};

// Each async_read fills its whole buffer or throws, so a peer that closes, between records or
// inside one, shows up as a system_error with eof. The version bytes are kept so that a relayed
// record goes out with the same header.
asio::awaitable<Record> read_record(tcp::socket& s) {
  std::uint8_t head[5];
  co_await asio::async_read(s, asio::buffer(head), asio::use_awaitable);
  Record r;
  r.type = head[0];
  r.version[0] = head[1];
  r.version[1] = head[2];
  r.body.resize(std::size_t{head[3]} << 8 | head[4]);
  co_await asio::async_read(s, asio::buffer(r.body), asio::use_awaitable);
  co_return r;
}

asio::awaitable<void> write_bytes(tcp::socket& s, const Bytes& b) {
  co_await asio::async_write(s, asio::buffer(b), asio::use_awaitable);
}

}  // namespace

struct ShadowTlsServer::Impl {
  ShadowTlsServerOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
  std::thread thread;
  // Atomic because the test's thread reads the counters while the io thread raises them.
  std::atomic<int> switched{0};
  std::atomic<int> unauthenticated{0};

  // Held by shared_ptr in both relay coroutines, so the sockets and MACs last until the later of
  // the two has finished.
  struct Session {
    tcp::socket client, hs, data;
    bool switched = false;
    // version 3
    std::optional<Bytes> server_random;
    Bytes xor_key;
    std::optional<Mac> hs_mac, client_mac, server_mac;
    // version 2
    std::optional<Mac> v2_mac;
    // One tag for each record relayed so far. The client may have computed its tag before the
    // latest record reached it, so upstream() compares against all of them.
    std::vector<Bytes> v2_tags;
    explicit Session(asio::io_context& io) : client(io), hs(io), data(io) {}
    void close_all() {
      boost::system::error_code ec;
      client.close(ec);
      hs.close(ec);
      data.close(ec);
    }
  };

  // In the ClientHello body the type, length, version and random fill bytes 0 to 37, byte 38 is
  // the session id length and the 32-byte id fills 39 to 70. Its last four bytes, 67 to 70, are
  // the tag: HMAC-SHA1 over the whole body with those four bytes set to zero. A shorter body,
  // another message type or another id length is refused before any offset is used.
  bool session_id_valid(const Bytes& hello) const {
    if (hello.size() < 71 || hello[0] != 1 || hello[38] != 32) return false;
    Bytes signed_part(hello.begin(), hello.begin() + 67);
    signed_part.insert(signed_part.end(), 4, 0);
    signed_part.insert(signed_part.end(), hello.begin() + 71, hello.end());
    unsigned char out[20];
    unsigned len = 0;
    HMAC(EVP_sha1(), options.password.data(), static_cast<int>(options.password.size()), signed_part.data(),
         signed_part.size(), out, &len);
    return std::equal(out, out + 4, hello.begin() + 67);
  }

  static asio::awaitable<void> pipe(tcp::socket& from, tcp::socket& to) {
    std::array<std::uint8_t, 16384> buf;
    boost::system::error_code ec;
    for (;;) {
      auto n = co_await from.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      co_await asio::async_write(to, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    // Passes on only the end of this direction, so the opposite pipe can still deliver what is on
    // its way.
    to.shutdown(tcp::socket::shutdown_send, ec);
  }

  // Records other than a ServerHello change nothing. The server random, at bytes 6 to 37, seeds
  // all version 3 state: the XOR key is SHA-256 of password and random, and the three MACs start
  // from the same random. The client and server MACs are copied before any handshake data enters
  // `hs_mac`, then set apart by the letters C and S.
  void note_server_hello(Session& s, const Record& r) {
    if (r.type != 22 || r.body.size() <= 38 || r.body[0] != 2) return;
    s.server_random = Bytes(r.body.begin() + 6, r.body.begin() + 38);
    Bytes seed(options.password.begin(), options.password.end());
    seed.insert(seed.end(), s.server_random->begin(), s.server_random->end());
    s.xor_key.resize(32);
    EVP_Digest(seed.data(), seed.size(), s.xor_key.data(), nullptr, EVP_sha256(), nullptr);
    s.hs_mac.emplace(options.password);
    s.hs_mac->update(*s.server_random);
    s.client_mac.emplace(*s.hs_mac);
    s.client_mac->update(Bytes{'C'});
    s.server_mac.emplace(*s.hs_mac);
    s.server_mac->update(Bytes{'S'});
  }

  // Camouflage server to client; after the switch, data server to client.
  asio::awaitable<void> downstream(std::shared_ptr<Session> s) {
    try {
      for (;;) {
        Record r;
        try {
          r = co_await read_record(s->hs);
        } catch (const boost::system::system_error&) {
          // Once switched, a failed read is the expected result of switch_to_data() closing the
          // socket. Before that it is a real failure and ends the session.
          if (!s->switched) throw;
          break;
        }
        // A record that arrived just as the switch happened belongs to the finished handshake and
        // is dropped.
        if (s->switched) break;
        if (options.version == 3) {
          note_server_hello(*s, r);
          if (r.type == 23 && s->server_random) {
            // The body is masked first and the MAC runs over the masked bytes, so the client can
            // check the tag before unmasking. `hs_mac` keeps running, which makes each tag cover
            // all earlier masked records too. A 100-byte body leaves as 104 bytes.
            for (std::size_t i = 0; i < r.body.size(); ++i) r.body[i] ^= s->xor_key[i % 32];
            s->hs_mac->update(r.body);
            Bytes tagged = s->hs_mac->tag(4);
            tagged.insert(tagged.end(), r.body.begin(), r.body.end());
            r.body = std::move(tagged);
          }
          co_await write_bytes(s->client, r.wire());
        } else {
          Bytes wire = r.wire();
          co_await write_bytes(s->client, wire);
          if (!s->v2_mac) s->v2_mac.emplace(options.password);
          s->v2_mac->update(wire);
          s->v2_tags.push_back(s->v2_mac->tag(8));
        }
      }
      std::array<std::uint8_t, 16384> buf;
      for (;;) {
        boost::system::error_code ec;
        auto n = co_await s->data.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        Record r;
        r.type = 23;
        r.body.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
        if (options.version == 3) {
          // The tag is fed back into the MAC after the payload, so each tag depends on the ones
          // before it. The client must repeat both updates in this order or its next check fails.
          s->server_mac->update(r.body);
          Bytes tag = s->server_mac->tag(4);
          s->server_mac->update(tag);
          r.body.insert(r.body.begin(), tag.begin(), tag.end());
        }
        co_await write_bytes(s->client, r.wire());
      }
      boost::system::error_code ec;
      // The data server has ended its side; the client may still send, so only this direction is
      // shut.
      s->client.shutdown(tcp::socket::shutdown_send, ec);
    } catch (const std::exception&) {
      s->close_all();
    }
  }

  // Client to camouflage server; after the switch, client to data server.
  asio::awaitable<void> upstream(std::shared_ptr<Session> s) {
    try {
      for (;;) {
        Record r = co_await read_record(s->client);
        if (!s->switched && r.type == 23) {
          if (options.version == 3 && s->server_random && r.body.size() >= 4) {
            // Tried on a copy, because a record without a valid tag is ordinary traffic for the
            // handshake server and must leave `client_mac` as it was. On a match the copy, with
            // the tag added, becomes the running state, and the rest of the record is already
            // data.
            Mac copy = *s->client_mac;
            copy.update(r.body.data() + 4, r.body.size() - 4);
            Bytes tag = copy.tag(4);
            if (std::equal(tag.begin(), tag.end(), r.body.begin())) {
              copy.update(tag);
              s->client_mac = copy;
              switch_to_data(*s);
              r.body.erase(r.body.begin(), r.body.begin() + 4);
            }
          } else if (options.version == 2 && r.body.size() >= 8) {
            for (const auto& tag : s->v2_tags)
              if (std::equal(tag.begin(), tag.end(), r.body.begin())) {
                switch_to_data(*s);
                r.body.erase(r.body.begin(), r.body.begin() + 8);
                break;
              }
          }
        } else if (s->switched && options.version == 3) {
          // From the switch on, every version 3 record must be application data with a tag that
          // continues the chain; anything else closes the session. Version 2 carries a tag only in
          // the record that switched.
          if (r.type != 23 || r.body.size() < 4) throw std::runtime_error("bad data record");
          s->client_mac->update(r.body.data() + 4, r.body.size() - 4);
          Bytes tag = s->client_mac->tag(4);
          s->client_mac->update(tag);
          if (!std::equal(tag.begin(), tag.end(), r.body.begin())) throw std::runtime_error("bad client tag");
          r.body.erase(r.body.begin(), r.body.begin() + 4);
        }
        if (s->switched) {
          co_await write_bytes(s->data, r.body);
        } else {
          co_await write_bytes(s->hs, r.wire());
        }
      }
    } catch (const boost::system::system_error& e) {
      boost::system::error_code ec;
      // After the switch, the client's end becomes a half-close, so the data server can still send
      // its remaining answer through downstream().
      if (e.code() == asio::error::eof && s->switched) {
        s->data.shutdown(tcp::socket::shutdown_send, ec);
      } else {
        s->close_all();
      }
    } catch (const std::exception&) {
      s->close_all();
    }
  }

  void switch_to_data(Session& s) {
    // The flag tells downstream() how to read the error that the close below causes, so it has to
    // be set by then.
    s.switched = true;
    ++switched;
    boost::system::error_code ec;
    s.hs.close(ec);  // ends the camouflage relay; downstream moves on to the data server
  }

  asio::awaitable<void> serve(tcp::socket client) {
    auto s = std::make_shared<Session>(io);
    s->client = std::move(client);
    try {
      co_await s->hs.async_connect({asio::ip::address_v4::loopback(), options.handshake_port}, asio::use_awaitable);
      co_await s->data.async_connect({asio::ip::address_v4::loopback(), options.data_port}, asio::use_awaitable);
      for (auto* socket : {&s->client, &s->hs, &s->data}) socket->set_option(tcp::no_delay(true));
      Record hello = co_await read_record(s->client);
      co_await write_bytes(s->hs, hello.wire());
      if (options.version == 3 && !session_id_valid(hello.body)) {
        ++unauthenticated;
        // A client that fails the check gets a plain byte relay to the handshake server in both
        // directions. No record is inspected here, so this session can never switch.
        asio::co_spawn(io, [s]() -> asio::awaitable<void> { co_await pipe(s->client, s->hs); }, asio::detached);
        co_await pipe(s->hs, s->client);
        co_return;
      }
    } catch (const std::exception&) {
      s->close_all();
      co_return;
    }
    asio::co_spawn(io, upstream(s), asio::detached);
    co_await downstream(s);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = co_await acceptor.async_accept(asio::use_awaitable);
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

ShadowTlsServer::ShadowTlsServer(ShadowTlsServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  // The accept loop is queued before the thread starts, since run() returns at once when it has no
  // work. The acceptor already listens from Impl's construction, so port() is valid immediately.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

ShadowTlsServer::~ShadowTlsServer() {
  // Stopping makes run() return even with sessions open, and the join keeps Impl alive until the
  // thread has left it.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t ShadowTlsServer::port() const { return impl_->acceptor.local_endpoint().port(); }
int ShadowTlsServer::switched_sessions() const { return impl_->switched; }
int ShadowTlsServer::unauthenticated_sessions() const { return impl_->unauthenticated; }

}  // namespace kelvra::test
