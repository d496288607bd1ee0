#include "service/app_msg.hpp"

#include <gtest/gtest.h>

#include "core/common/bytes.hpp"
#include "core/proxy/engine_event.hpp"

namespace kelvra::service {
namespace {

Bytes frame_of(const AppMsg& msg) {
  auto frame = encode_frame(msg);
  EXPECT_TRUE(frame.has_value());
  return frame.value_or(Bytes{});
}

TEST(AppMsg, WorkedExamplesBothWays) {
  const struct {
    AppMsg msg;
    Bytes frame;
  } cases[] = {
      {StopEngine{}, {0x00, 0x00, 0x00, 0x01, 0x04}},
      {SetProxyMode{2}, {0x00, 0x00, 0x00, 0x02, 0x03, 0x02}},
      {Event{"Started|"}, {0x00, 0x00, 0x00, 0x0A, 0x06, 0x08, 0x53, 0x74, 0x61, 0x72, 0x74, 0x65, 0x64, 0x7C}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame_of(c.msg), c.frame);
    auto header = std::span<const std::uint8_t, kFrameHeaderSize>(c.frame.data(), kFrameHeaderSize);
    ASSERT_EQ(frame_payload_length(header), c.frame.size() - kFrameHeaderSize);
    auto decoded = decode_app_msg(std::span(c.frame).subspan(kFrameHeaderSize));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(*decoded, c.msg);
  }
}

TEST(AppMsg, EveryVariantRoundTripsIncludingLongTexts) {
  const std::string long_text(70000, 'x');  // needs the 252 length form
  const AppMsg messages[] = {StartTun{"{\"id\":1}"}, StartProxy{""}, PingOutbounds{long_text},
                             SetProxyMode{255},      StopService{},  Event{"Ping tag:hk|,delay:-2|"}};
  for (const auto& msg : messages) {
    auto payload = encode_app_msg(msg);
    ASSERT_TRUE(payload.has_value());
    auto back = decode_app_msg(*payload);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, msg);
  }
  auto payload = encode_app_msg(PingOutbounds{long_text});
  EXPECT_EQ((*payload)[1], 252);  // 70000 needs four bytes
  EXPECT_EQ(Bytes(payload->begin(), payload->begin() + 2), (Bytes{2, 252}));
}

TEST(AppMsg, ReaderAcceptsWiderIntegerFormsAndIgnoresTrailingBytes) {
  const struct {
    Bytes payload;
    AppMsg expected;
  } cases[] = {
      {{251, 4, 0}, StopEngine{}},                          // tag in the 2-byte form
      {{252, 5, 0, 0, 0}, StopService{}},                   // tag in the 4-byte form
      {{6, 251, 2, 0, 'o', 'k'}, Event{"ok"}},              // text length in the 2-byte form
      {{6, 253, 1, 0, 0, 0, 0, 0, 0, 0, 'a'}, Event{"a"}},  // 8-byte length is fine for a text
      {{4, 0xFF, 0xFF}, StopEngine{}},                      // extra bytes after the message
      {{3, 9, 9}, SetProxyMode{9}},
  };
  for (const auto& c : cases) {
    auto msg = decode_app_msg(c.payload);
    ASSERT_TRUE(msg.has_value()) << msg.error().text();
    EXPECT_EQ(*msg, c.expected);
  }
}

TEST(AppMsg, MalformedPayloadsAreDecodeErrors) {
  const Bytes cases[] = {
      {},                             // no tag
      {7},                            // tag past the last variant
      {253, 4, 0, 0, 0, 0, 0, 0, 0},  // 8-byte form for the 32-bit tag
      {254},                          // never-written integer forms
      {255},
      {251, 4},                                                  // truncated integer
      {3},                                                       // SetProxyMode without its byte
      {0, 5, 'a', 'b'},                                          // text longer than the payload
      {1, 253, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // absurd text length
      {6, 2, 0xC3, 0x28},                                        // not UTF-8
      {6, 3, 0xED, 0xA0, 0x80},                                  // an encoded surrogate
      {6, 2, 0xC0, 0xAF},                                        // an overlong form
  };
  for (const auto& payload : cases) {
    auto msg = decode_app_msg(payload);
    ASSERT_FALSE(msg.has_value());
    EXPECT_TRUE(msg.error().is(AppMsgErrorKind::Decode));
  }
  auto tag7 = decode_app_msg(Bytes{7});
  EXPECT_NE(tag7.error().text().find("AppMsg"), std::string::npos);
  EXPECT_NE(tag7.error().text().find("0 <= i < 7"), std::string::npos);
}

TEST(AppMsg, EncoderRefusesTextThatIsNotUtf8) {
  auto payload = encode_app_msg(Event{std::string("\xFF\xFE", 2)});
  ASSERT_FALSE(payload.has_value());
  EXPECT_TRUE(payload.error().is(AppMsgErrorKind::Encode));
}

TEST(EngineEventText, Texts) {
  const struct {
    proxy::EngineEvent event;
    std::string text;
  } cases[] = {
      {proxy::StartedEvent{}, "Started|"},
      {proxy::TerminalEvent{}, "Terminal|"},
      {proxy::FlowEvent{7, 1024, 0}, "Flow id:7,rx:1024,tx:0|"},
      {proxy::FlowEvent{-1, 18446744073709551615ull, 3}, "Flow id:-1,rx:18446744073709551615,tx:3|"},
      {proxy::SyncEvent{42, -5, 0}, "Sync id:42,flow:-5,pflow:0|"},
      {proxy::PingEvent{"hk-01", -2}, "Ping tag:hk-01,delay:-2|"},
      {proxy::PingEvent{"a|b,c", 120}, "Ping tag:a|b,c,delay:120|"},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy::event_text(c.event), c.text);
}

}  // namespace
}  // namespace kelvra::service
