#include "core/common/error_kinds.hpp"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

TEST(ErrorKinds, Texts) {
  struct Case {
    Error error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {make_error(OutboundErrorKind::NoFocus, "ignored"), "can't found focus outbound "},
      {make_error(OutboundErrorKind::ShadowTlsErr, "V3 strict limit"),
       "shadow tls  protocal innner err:V3 strict limit"},
      {make_error(OutboundErrorKind::AnyTlsErr, "x"), "anytls  protocal innner err:x"},
      {make_error(OutboundErrorKind::UrlParseError, "bad"), "parse outbound setting err:bad"},
      {make_error(EngineErrorKind::PingRelayNotFound, "tag"), "ping relay not found tag "},
      {make_error(EngineErrorKind::DnsResolve, "a.example"), "dns resolve domian a.example failed"},
      {make_error(EngineErrorKind::Todo, "x"), "TODO  for x"},
      {make_error(EngineErrorKind::Unknown), "unknow"},
      {make_error(ConfigErrorKind::ConfigFileNotFound, "a.conf"), "not found config file for `a.conf`"},
      {make_error(ConfigErrorKind::JsonParam, "d"), "json param error:`d`"},
      {make_error(ConfigErrorKind::QuotedText, "d"), "`d`"},
      {json_error("expected value", 0, 0), "expected value"},
      {json_error("expected value", 3, 7), "expected value at line 3 column 7"},
      {make_error(InboundErrorKind::NotSupportProtocol, "vmess"), "not support inboundbound protocol :vmess"},
      {make_error(InboundErrorKind::NoFocusOutbound), "no focus outbound"},
      {socks4_version_error(5), "unsupported socks version 0x5"},
      {socks4_version_error(255), "unsupported socks version 0xff"},
      {socks4_reply_error(93), "request rejected because the client program and identd report different user-ids"},
      {socks4_reply_error(7), "other result code 7"},
      {socks5_reply_error(8), "Address type not supported"},
      {socks5_reply_error(9), "Other reply (9)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(ErrorKinds, WrappingShowsInnerText) {
  Error outbound = make_error(OutboundErrorKind::ParseMethodErr, "foo");
  Error engine = std::move(outbound).wrap(EngineErrorKind::OutboundErr);
  EXPECT_EQ(engine.text(), "parse cipher kind err:foo");
  EXPECT_TRUE(engine.is(EngineErrorKind::OutboundErr));
  EXPECT_TRUE(engine.is(OutboundErrorKind::ParseMethodErr));
  Error inbound = make_error(InboundErrorKind::TunErr, "x").wrap(EngineErrorKind::InboundErr);
  EXPECT_EQ(inbound.text(), "tun inbound err:x");
}

TEST(ErrorKinds, ReplyErrorsKeepTheirCode) {
  Error e = socks5_reply_error(5);
  EXPECT_TRUE(e.is(Socks5ErrorKind::Reply));
  EXPECT_EQ(e.kind_of<Socks5ReplyCode>(), static_cast<Socks5ReplyCode>(5));
  EXPECT_EQ(socks4_reply_error(91).kind_of<Socks4ResultCode>(), static_cast<Socks4ResultCode>(91));
}

TEST(ErrorKinds, OutboundDebugForm) {
  EXPECT_EQ(outbound_debug_form(make_error(OutboundErrorKind::UrlParseError, "x y")), "UrlParseError(\"x y\")");
  EXPECT_EQ(outbound_debug_form(make_error(OutboundErrorKind::NoFocus)), "NoFocus");
}

}  // namespace
}  // namespace kelvra
