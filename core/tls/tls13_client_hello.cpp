/*
 * Serialises a ClientHelloParams into one handshake message, appending fields in wire order to a
 * single buffer through TlsWriter. A length field is reserved as zeros when its block opens and
 * filled in when it closes, so inner blocks have to close before the ones around them. Server
 * name, ALPN and cookie are left out when the params hold none.
 */
#include "core/tls/tls13_client_hello.hpp"

#include "core/tls/client_config.hpp"
#include "core/tls/tls13_codec.hpp"

namespace kelvra::tls {

namespace {

enum : std::uint16_t {
  kExtServerName = 0,
  kExtSupportedGroups = 10,
  kExtSignatureAlgorithms = 13,
  kExtAlpn = 16,
  kExtSupportedVersions = 43,
  kExtCookie = 44,
  kExtPskModes = 45,
  kExtKeyShare = 51,
};

}  // namespace

Bytes build_client_hello(const ClientHelloParams& p) {
  Bytes out;
  TlsWriter w(out);
  w.u8(1);
  auto msg = w.begin_block(3);
  // The legacy version field stays at TLS 1.2; TLS 1.3 is offered through supported_versions
  // below.
  w.u16(0x0303);
  w.bytes(p.random);
  w.u8(32);
  // The id starts at 1 + 3 + 2 + 32 + 1 = 39, the value of kClientHelloSessionIdOffset, so
  // resizing or moving a field before it breaks that constant.
  w.bytes(p.session_id);
  auto suites = w.begin_block(2);
  for (auto s : kTls13Suites) w.u16(s);
  // TLS 1.2 suites too, so that a server without TLS 1.3 answers with its ServerHello
  // (which the client then refuses) rather than an alert.
  constexpr std::uint16_t kTls12Suites[] = {0xc02b, 0xc02f, 0xc02c, 0xc030, 0xcca9, 0xcca8};
  for (const auto s : kTls12Suites) w.u16(s);
  w.end_block(suites, 2);
  w.u8(1);
  w.u8(0);

  auto exts = w.begin_block(2);
  auto ext = [&](std::uint16_t type, auto&& body) {
    w.u16(type);
    auto at = w.begin_block(2);
    body();
    w.end_block(at, 2);
  };
  if (p.server_name) {
    ext(kExtServerName, [&] {
      auto list = w.begin_block(2);
      w.u8(0);
      auto name = w.begin_block(2);
      w.bytes(*p.server_name);
      w.end_block(name, 2);
      w.end_block(list, 2);
    });
  }
  ext(kExtSupportedGroups, [&] {
    auto list = w.begin_block(2);
    for (auto g : kClientGroups) w.u16(g);
    w.end_block(list, 2);
  });
  ext(kExtSignatureAlgorithms, [&] {
    auto list = w.begin_block(2);
    for (auto s : kAnyTlsSignatureSchemes) w.u16(s);
    w.end_block(list, 2);
  });
  if (!p.alpn_wire.empty()) {
    ext(kExtAlpn, [&] {
      auto list = w.begin_block(2);
      w.bytes(p.alpn_wire);
      w.end_block(list, 2);
    });
  }
  ext(kExtSupportedVersions, [&] {
    // This list has a one-byte length, unlike the group and scheme lists: 4, then 03 04 03 03,
    // which makes the extension 5 bytes long.
    auto list = w.begin_block(1);
    w.u16(0x0304);
    w.u16(0x0303);
    w.end_block(list, 1);
  });
  if (!p.cookie.empty()) {
    ext(kExtCookie, [&] {
      auto c = w.begin_block(2);
      w.bytes(p.cookie);
      w.end_block(c, 2);
    });
  }
  ext(kExtPskModes, [&] {
    w.u8(1);
    w.u8(1);  // psk_dhe_ke
  });
  ext(kExtKeyShare, [&] {
    auto list = w.begin_block(2);
    w.u16(p.key_share_group);
    auto key = w.begin_block(2);
    w.bytes(p.key_share);
    w.end_block(key, 2);
    w.end_block(list, 2);
  });
  w.end_block(exts, 2);
  w.end_block(msg, 3);
  return out;
}

}  // namespace kelvra::tls
