/*
 * Checks two pure pieces of the service's start-up: cutting a text of several JSON documents at
 * its `|` separators, and the fixed inbound lists of proxy and tun mode with the mapping from mode
 * number to transport. No sockets or files are opened.
 */
#include "service/start_documents.hpp"

#include <gtest/gtest.h>

namespace kelvra::service {
namespace {

TEST(StartDocuments, LatencyDocumentsSplitOnlyOutsideJsonStrings) {
  // A `|` between quotes belongs to the document, and two in a row yield an empty piece, as does
  // an empty text, so the number of pieces is one more than the number of separators.
  const struct {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {R"({"tag":"a"}|{"tag":"b"})", {R"({"tag":"a"})", R"({"tag":"b"})"}},
      {R"({"tag":"a"}||{"tag":"b"})", {R"({"tag":"a"})", "", R"({"tag":"b"})"}},
      {R"({"tag":"hk|01"}|{"tag":"x"})", {R"({"tag":"hk|01"})", R"({"tag":"x"})"}},
      {R"({"tag":"q\"|"}|{})", {R"({"tag":"q\"|"})", "{}"}},  // escaped quote stays inside
      {R"({"tag":"b\\"}|{})", {R"({"tag":"b\\"})", "{}"}},    // escaped backslash ends the string
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_outbound_documents(c.text), c.pieces) << c.text;
}

TEST(StartDocuments, InboundListsOfEachMode) {
  const std::vector<inbound::Inbound> proxy = {
      {"dns", "127.0.0.1", std::nullopt, 1053, 2},
      {"socks", "127.0.0.1", std::nullopt, 1086, 3},
      {"http", "127.0.0.1", std::nullopt, 1088, 1},
  };
  EXPECT_EQ(proxy_mode_inbounds(), proxy);
  const std::vector<inbound::Inbound> tun = {
      {"dns", "127.0.0.1", std::nullopt, 1053, 2},
      {"tun", std::nullopt, "/dev/net/tun", std::nullopt, 3},
  };
  EXPECT_EQ(tun_mode_inbounds("/dev/net/tun"), tun);
  EXPECT_EQ(inbound::inbound_mode(2), socks::InboundMode::Udp);
  EXPECT_EQ(inbound::inbound_mode(3), socks::InboundMode::TcpAndUdp);
  // Numbers other than 2 and 3 fall back to TCP, including 0 and values outside the lists above.
  for (const std::uint8_t n : std::initializer_list<std::uint8_t>{0, 1, 4, 7})
    EXPECT_EQ(inbound::inbound_mode(n), socks::InboundMode::Tcp);
}

}  // namespace
}  // namespace kelvra::service
