#include <gtest/gtest.h>

#include <string>

#include "core/common/base64.hpp"
#include "core/common/error_kinds.hpp"
#include "core/crypto/kdf.hpp"
#include "core/outbound/plugin_options.hpp"
#include "core/outbound/server_link.hpp"

namespace kelvra {
namespace {

std::string b64url(std::string_view text, bool pad = false) {
  auto out = base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, Base64Alphabet::UrlSafe);
  if (!pad)
    while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// The padding as a URL writer would leave it: percent-encoded.
std::string escaped_padding(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '=' ? std::string("%3D") : std::string(1, c);
  return out;
}

std::string b64std(const std::vector<std::uint8_t>& bytes) { return base64_encode(bytes, Base64Alphabet::Standard); }

outbound::SsServerConfig ss(std::string_view link) {
  auto settings = outbound::parse_server_link(link);
  EXPECT_TRUE(settings) << link << ": " << (settings ? "" : settings.error().text());
  if (!settings || !std::holds_alternative<outbound::SsServerConfig>(*settings)) return {};
  return std::get<outbound::SsServerConfig>(*settings);
}

std::string refusal(std::string_view link) {
  auto settings = outbound::parse_server_link(link);
  return settings ? std::string("<accepted>") : settings.error().text();
}

TEST(ServerLink, BothUserInfoFormsGiveTheSameConfiguration) {
  const std::string host = "@198.51.100.7:8443";
  const auto clear = ss("ss://aes-256-gcm:p%40ss:word@198.51.100.7:8443");
  for (const std::string& link : {
           "ss://" + b64url("aes-256-gcm:p@ss:word") + host,
           "ss://" + b64url("AES-256-GCM:p@ss:word", true) + host,  // padded, capitals
           "ss://" + escaped_padding(b64url("aes-256-gcm:p@ss:word", true)) + host,
           "ss://AES-256-GCM:p%40ss:word" + host,
       }) {
    SCOPED_TRACE(link);
    const auto config = ss(link);
    EXPECT_EQ(config.method, shadowsocks::SsMethod::Aes256Gcm);
    EXPECT_EQ(config.password, "p@ss:word");
    EXPECT_EQ(config.key, clear.key);
    EXPECT_EQ(to_string(config.server), "198.51.100.7:8443");
    EXPECT_EQ(config.mode, outbound::SsMode::TcpUdp);
    EXPECT_FALSE(config.plugin);
    EXPECT_FALSE(config.connect_timeout);
  }
  EXPECT_EQ(clear.key, crypto::bytes_to_key("p@ss:word", 32));
}

TEST(ServerLink, ServerForms) {
  EXPECT_EQ(to_string(ss("ss://rc4-md5:x@example.org").server), "example.org:8388");
  EXPECT_TRUE(std::holds_alternative<DomainName>(ss("ss://rc4-md5:x@example.org").server));
  EXPECT_EQ(to_string(ss("ss://rc4-md5:x@[2001:db8::1]:99").server), "[2001:db8::1]:99");
  EXPECT_EQ(ss("ss://" + b64url("none:") + "@h:1").password, "");  // empty password accepted
}

TEST(ServerLink, LegacyFormUsesTheEncodedServerAndIgnoresTheRest) {
  const auto config = ss("ss://" + b64url("chacha20-ietf:secret@192.0.2.1:4000") + ":77?plugin=obfs");
  EXPECT_EQ(config.method, shadowsocks::SsMethod::ChaCha20Ietf);
  EXPECT_EQ(config.password, "secret");
  EXPECT_EQ(to_string(config.server), "192.0.2.1:4000");
  EXPECT_FALSE(config.plugin);
}

TEST(ServerLink, QueryPluginAndMode) {
  const std::string base = "ss://aes-128-gcm:pw@h:1?";
  EXPECT_EQ(ss(base + "plugin=obfs%3Bobfs%3Dhttp%3Bobfs-host%3Da+b").plugin, "obfs;obfs=http;obfs-host=a b");
  EXPECT_EQ(ss(base + "model=udp_only").mode, outbound::SsMode::UdpOnly);
  EXPECT_EQ(ss(base + "model=TCP_ONLY").mode, outbound::SsMode::TcpOnly);
  EXPECT_EQ(ss(base + "model=tcp_only&model=tcp_udp").mode, outbound::SsMode::TcpUdp);
  EXPECT_EQ(ss(base + "other=1").mode, outbound::SsMode::TcpUdp);
}

TEST(ServerLink, Refusals) {
  const std::string p = "parse outbound setting err:";
  struct Case {
    std::string link;
    std::string text;
  };
  const Case cases[] = {
      {"ss:/", p + "not support protocol:***"},
      {"http://u:secret@h:1/x?y=z", p + "not support protocol:http://***@h:1"},
      {"socks://h:1", p + "todo"},
      {"ss://", p + "miss host "},
      {"ss://" + b64url("@"), p + "miss host "},
      {"ss://m:pw@:1", p + "miss host"},
      {"ss://!!!!", p + "invalid server"},
      {"ss://" + b64url("no-colon") + "@h:1", p + "invalid user info"},
      {"ss://bad*base64@h:1", p + "invalid user info"},
      {"ss://%FF:pw@h:1", p + "invalid auth info"},
      {"ss://aes-128-gcm:pw@h:1?plugin=%FF", p + "invalid plugin addr"},
      {"ss://aes-128-gcm:secret@h:99999", p + "url:ss://***@h:99999,err:invalid port number"},
      {"ss://nope-cipher:pw@h:1", "parse cipher kind err:nope-cipher"},
      {"atls://client@h", p + "no password"},
      {"atls://c:pw@h:1", p + "sni must"},
      {"atls://c:pw@h:1?sni=x&alpn=%FF", p + "invalid query addr"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.link), c.text) << c.link;

  // Kinds, and no password in any text.
  EXPECT_TRUE(outbound::parse_server_link("ss://nope:pw@h:1").error().is(OutboundErrorKind::ParseMethodErr));
  EXPECT_TRUE(outbound::parse_server_link("socks://h:1").error().is(OutboundErrorKind::UrlParseError));
  EXPECT_EQ(refusal("ss://aes-128-gcm:secret@h:99999").find("secret"), std::string::npos);
}

TEST(ServerLink, Shadowsocks2022Keys) {
  std::vector<std::uint8_t> k16(16, 0x11), k16b(16, 0x22), k32(32, 0x33), k31(31, 0x44);
  const std::string ipsk = b64std(k16) + ":" + b64std(k16b) + ":" + b64std(k16);
  const auto multi = ss("ss://2022-blake3-aes-128-gcm:" + ipsk + "@h:1");
  ASSERT_EQ(multi.identity_keys->size(), 2u);
  EXPECT_EQ((*multi.identity_keys)[0], k16);
  EXPECT_EQ((*multi.identity_keys)[1], k16b);
  EXPECT_EQ(multi.key, k16);
  EXPECT_EQ(multi.password, b64std(k16));

  // Only the AES methods split identity keys.
  auto chacha = outbound::parse_server_link("ss://2022-blake3-chacha20-poly1305:" + ipsk + "@h:1");
  ASSERT_FALSE(chacha);
  EXPECT_TRUE(chacha.error().is(OutboundErrorKind::UrlParseError));

  const auto secret = b64std(k31);
  auto short_key = outbound::parse_server_link("ss://2022-blake3-aes-256-gcm:" + secret + "@h:1");
  ASSERT_FALSE(short_key);
  EXPECT_NE(short_key.error().text().find("expected 32"), std::string::npos);
  EXPECT_NE(short_key.error().text().find("decoded 31"), std::string::npos);
  EXPECT_EQ(short_key.error().text().find(secret), std::string::npos);

  EXPECT_EQ(ss("ss://2022-blake3-aes-256-gcm:" + b64std(k32) + "@h:1").key, k32);
}

TEST(ServerLink, MethodAliasesAndTable) {
  EXPECT_EQ(ss("ss://plain:x@h:1").method, shadowsocks::SsMethod::None);
  EXPECT_EQ(ss("ss://CAMELLIA-192-CFB128:x@h:1").method, shadowsocks::SsMethod::Camellia192Cfb);
  EXPECT_EQ(ss("ss://" + b64url(":pw") + "@h:1").method, shadowsocks::SsMethod::Table);
  // The table is built from the password's MD5, so the password matters.
  EXPECT_NE(ss("ss://table:a@h:1").key, ss("ss://table:b@h:1").key);
  EXPECT_TRUE(ss("ss://none:x@h:1").key.empty());
}

TEST(MethodTable, IdsFamiliesAndRelayBuffers) {
  for (std::size_t id = 0; id < shadowsocks::kMethodCount; ++id) {
    const auto& info = shadowsocks::method_info(static_cast<shadowsocks::SsMethod>(id));
    EXPECT_EQ(static_cast<std::size_t>(info.id), id);
    EXPECT_EQ(shadowsocks::find_method(info.name), info.id) << info.name;
    const auto family = id == 0    ? shadowsocks::SsMethodFamily::None
                        : id <= 34 ? shadowsocks::SsMethodFamily::Stream
                        : id <= 37 ? shadowsocks::SsMethodFamily::Aead
                                   : shadowsocks::SsMethodFamily::Aead2022;
    EXPECT_EQ(info.family, family) << info.name;
  }
  EXPECT_EQ(shadowsocks::ss_relay_buffer_size(shadowsocks::SsMethod::Aes256Gcm), 16399u);
  EXPECT_EQ(shadowsocks::ss_relay_buffer_size(shadowsocks::SsMethod::Blake3Aes128Gcm), 65551u);
  EXPECT_EQ(shadowsocks::ss_relay_buffer_size(shadowsocks::SsMethod::ChaCha20Ietf), 4096u);
  EXPECT_EQ(shadowsocks::ss_relay_buffer_size(shadowsocks::SsMethod::None), 4096u);
}

TEST(ServerLink, AnyTls) {
  auto settings = outbound::parse_server_link("atls://my%20client:p%41ss@example.net?sni=front.example&alpn=h2,");
  ASSERT_TRUE(settings);
  const auto& config = std::get<outbound::AnyTlsConfig>(*settings);
  EXPECT_EQ(config.client, "my client");
  EXPECT_EQ(config.password, "p%41ss");  // as written
  EXPECT_EQ(to_string(config.server), "example.net:443");
  EXPECT_EQ(config.sni, "front.example");
  EXPECT_EQ(config.alpn, (std::vector<std::string>{"h2", ""}));

  auto unnamed = outbound::parse_atls_url("atls://:pw@10.0.0.1:8443?sni=x");
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->client, outbound::kDefaultAnyTlsClient);
  EXPECT_EQ(unnamed->client.size(), 13u);
  EXPECT_FALSE(unnamed->alpn);
}

TEST(PluginOptions, ShadowTls) {
  auto v3 = outbound::parse_shadowtls_options("stls;stls-password=pw;x_sni=a.example;alpn=h2,http/1.1");
  ASSERT_TRUE(v3);
  EXPECT_EQ(v3->password, "pw");
  EXPECT_EQ(v3->sni, "a.example");
  EXPECT_EQ(v3->mode, outbound::ShadowTlsMode::V3);
  EXPECT_EQ(v3->alpn, (std::vector<std::string>{"h2", "http/1.1"}));
  EXPECT_EQ(outbound::parse_shadowtls_options("stls;password=p;sni=s;mode=v2")->mode, outbound::ShadowTlsMode::V2);
  EXPECT_EQ(outbound::parse_shadowtls_options("stls;password=p;sni=s;mode=v1")->mode, outbound::ShadowTlsMode::V3);
  EXPECT_EQ(outbound::parse_shadowtls_options("stls;password=p;sni=s;mode=v2;mode=v3lossy")->mode,
            outbound::ShadowTlsMode::V3);
  EXPECT_FALSE(outbound::parse_shadowtls_options("stls-x;password=p;sni=s"));
  EXPECT_FALSE(outbound::parse_shadowtls_options("stls;password=p"));
  EXPECT_FALSE(outbound::parse_shadowtls_options("stls;sni=s;password"));
}

TEST(PluginOptions, Obfs) {
  auto plain = outbound::parse_obfs_options("obfs;obfs=http;obfs-host=example.com");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->path, "/");
  EXPECT_EQ(plain->host, "example.com");
  auto with_url = outbound::parse_obfs_options("obfs;obfs=http;obfs-host=a;obfs-url=/index;host=b");
  EXPECT_EQ(with_url->path, "/index");
  EXPECT_EQ(with_url->host, "b");
  EXPECT_FALSE(outbound::parse_obfs_options("obfs;obfs=tls;obfs-host=a"));
  EXPECT_FALSE(outbound::parse_obfs_options("obfs"));
  EXPECT_FALSE(outbound::parse_obfs_options("obfs;obfs=http;obfs-url=/"));
}

}  // namespace
}  // namespace kelvra
