/*
 * Tests the DNS wire codec in both directions: bytes to message, message to bytes, and round trips
 * through both. Hand-written byte arrays fix the exact layout, above all where name compression
 * may point, while round trips compare whole messages to catch any field that gets lost. Malformed
 * input has to come back as a decode error. Two smaller groups cover reading and changing the ID
 * directly in the bytes, and the text, key and comparison rules of names.
 */
#include "core/dns/message_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/common/bytes.hpp"
#include "core/dns/dns_error.hpp"

namespace kelvra::dns {
namespace {

// For valid literals only, as the parse result is dereferenced unchecked. Tests of bad names call
// Name::parse directly.
Name name(std::string_view text) { return *Name::parse(text); }

// A reply as a recursive server writes it: compressed names everywhere.
const Bytes kCompressedReply = {
    0xbe, 0xef, 0x81, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01,
    // question: www.example.test A IN (offset 12)
    3, 'w', 'w', 'w', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 4, 't', 'e', 's', 't', 0, 0x00, 0x01, 0x00, 0x01,
    // answer: ptr->12 CNAME  web.<ptr->16>
    0xc0, 0x0c, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x06, 3, 'w', 'e', 'b', 0xc0, 0x10,
    // answer: ptr->46 (web.example.test) A 192.0.2.7
    0xc0, 0x2e, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3c, 0x00, 0x04, 192, 0, 2, 7,
    // additional: OPT, root, payload 1232
    0x00, 0x00, 0x29, 0x04, 0xd0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(MessageCodec, DecodesCompressedReplyAndWritesItBackTheSame) {
  auto m = decode_message(kCompressedReply);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->header.id, 0xbeef);
  EXPECT_TRUE(m->header.response);
  EXPECT_TRUE(m->header.recursion_desired);
  EXPECT_TRUE(m->header.recursion_available);
  ASSERT_EQ(m->questions.size(), 1u);
  EXPECT_EQ(m->questions[0].name.to_text(), "www.example.test.");
  ASSERT_EQ(m->answers.size(), 2u);
  EXPECT_EQ(std::get<NameData>(m->answers[0].data).name.to_text(), "web.example.test.");
  EXPECT_EQ(m->answers[1].name.to_text(), "web.example.test.");
  EXPECT_EQ(m->answers[1].ttl, 60u);
  EXPECT_EQ(std::get<0>(m->answers[1].data), (std::array<std::uint8_t, 4>{192, 0, 2, 7}));
  ASSERT_EQ(m->additionals.size(), 1u);
  EXPECT_EQ(m->additionals[0].type, RecordType::OPT);
  EXPECT_EQ(m->additionals[0].rclass, 1232);

  auto wire = encode_message(*m);
  ASSERT_TRUE(wire);
  // Equal bytes require the encoder to choose the same pointers as this reply, including the one
  // to a name that first appears inside a CNAME's data.
  EXPECT_EQ(*wire, kCompressedReply);
}

// std::search returns the end when there is no match.
bool contains(const Bytes& wire, const Bytes& part) {
  return std::search(wire.begin(), wire.end(), part.begin(), part.end()) != wire.end();
}

TEST(MessageCodec, NamesPointToTheFirstCopyOfTheSameBytes) {
  Message m;
  m.header.response = true;
  m.questions.push_back({name("www.example.test"), RecordType::A, kClassIn});
  auto a = [](std::string_view owner) { return make_a_record(name(owner), 60, {192, 0, 2, 1}); };
  // Letter case counts: only "example.test" is shared with the question.
  m.answers.push_back(a("WWW.example.test"));
  // An SRV target is written whole, yet later names may point to it.
  m.answers.push_back(
      Record{name("_s._tcp.example.test"), RecordType::SRV, kClassIn, 60, SrvData{1, 2, 3, name("srv.example.test")}});
  m.answers.push_back(a("srv.example.test"));
  // Enough names for the writer's index to grow several times.
  for (int i = 0; i < 300; ++i) m.answers.push_back(a("h" + std::to_string(i) + ".example.test"));
  m.answers.push_back(a("h0.example.test"));

  auto wire = encode_message(m);
  ASSERT_TRUE(wire);
  // The question name starts at 12 and its first label takes four bytes, hence 16. "WWW" is
  // written out because a pointer to "www" would change its letter case.
  EXPECT_TRUE(contains(*wire, {3, 'W', 'W', 'W', 0xC0, 16}));  // "example.test" at offset 16
  // The SRV target, whole; the next record's owner points to it.
  const Bytes srv_target = {3, 's', 'r', 'v', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 4, 't', 'e', 's', 't', 0};
  const auto srv_at = static_cast<std::size_t>(
      std::search(wire->begin(), wire->end(), srv_target.begin(), srv_target.end()) - wire->begin());
  ASSERT_LT(srv_at, wire->size());
  // A pointer is two bytes: 0xC0 combined with the offset's high bits, then its low eight. Here
  // the target lies at 80, so the next owner should be 0xC0 0x50.
  EXPECT_EQ((*wire)[srv_at + srv_target.size()], 0xC0 | (srv_at >> 8));
  EXPECT_EQ((*wire)[srv_at + srv_target.size() + 1], srv_at & 0xFF);
  // The last owner points to the first h0, as the last 14 bytes hold the rest of its record.
  const Bytes h0 = {2, 'h', '0', 0xC0, 16};
  const auto h0_at =
      static_cast<std::size_t>(std::search(wire->begin(), wire->end(), h0.begin(), h0.end()) - wire->begin());
  ASSERT_LT(h0_at, wire->size());
  // An A record with a pointer for its owner takes 2 + 10 + 4 = 16 bytes, so the last record's
  // owner sits 16 bytes from the end.
  EXPECT_EQ((*wire)[wire->size() - 16], 0xC0 | (h0_at >> 8));
  EXPECT_EQ((*wire)[wire->size() - 15], h0_at & 0xFF);

  auto back = decode_message(*wire);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, m);
  // Encoding the decoded message again must make the same compression choices.
  EXPECT_EQ(*encode_message(*back), *wire);
}

TEST(MessageCodec, EveryCommonTypeAndUnknownTypesSurviveARoundTrip) {
  Message m;
  // Every flag is set, and opcode and rcode are not zero, so a bit that is dropped or put in the
  // wrong place makes the final comparison fail.
  m.header = {.id = 7,
              .response = true,
              .opcode = 2,
              .authoritative = true,
              .truncated = true,
              .recursion_desired = true,
              .recursion_available = true,
              .authentic_data = true,
              .checking_disabled = true,
              .rcode = 3};
  m.questions.push_back({name("Mail.Example.test"), RecordType::MX, kClassIn});
  // Differs from the question name in letter case only. A pointer to that name would bring back
  // "Mail.Example" and break the equality, as == on names is case-sensitive.
  auto owner = name("mail.example.test");
  // The TXT record covers both ends of the one-byte string length, 0 and 255. Type 65280 with
  // class 3 shows that an unknown type keeps its data, and HTTPS is also carried as opaque bytes.
  m.answers = {
      make_a_record(owner, 1, {10, 0, 0, 1}),
      make_aaaa_record(owner, 2, {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
      {owner, RecordType::CNAME, kClassIn, 3, NameData{name("alias.example.test")}},
      {owner, RecordType::NS, kClassIn, 3, NameData{name("ns1.example.test")}},
      {owner, RecordType::PTR, kClassIn, 3, NameData{name("ptr.example.test")}},
      {owner, RecordType::MX, kClassIn, 4, MxData{10, name("mx.example.test")}},
      {owner, RecordType::SRV, kClassIn, 5, SrvData{1, 2, 443, name("srv.example.test")}},
      {owner, RecordType::TXT, kClassIn, 6, TxtData{{"hello", "", std::string(255, 'x')}}},
      {owner, static_cast<RecordType>(65280), 3, 7, OpaqueData{{1, 2, 3}}},
      {owner, RecordType::HTTPS, kClassIn, 8, OpaqueData{{0, 1, 0}}},
  };
  m.authorities = {{name("example.test"), RecordType::SOA, kClassIn, 9,
                    SoaData{name("ns.example.test"), name("admin.example.test"), 1, 2, 3, 4, 5}}};
  // For OPT, the class is the payload size and 0x8000 in the TTL field is the DNSSEC OK flag, so
  // neither may be treated as an ordinary class or lifetime.
  m.additionals = {{Name(), RecordType::OPT, 4096, 0x8000, OpaqueData{}}};

  auto wire = encode_message(m);
  ASSERT_TRUE(wire) << wire.error().text();
  auto back = decode_message(*wire);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, m);
}

TEST(MessageCodec, RefusesMalformedInputWithADecodeError) {
  // Announces one question, so each tail starts at offset 12. That is why the pointer 0xC0 12
  // refers to itself when it comes first, and forms a loop when it follows the label "a".
  const Bytes header = {0, 1, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  auto with = [&](Bytes tail) {
    Bytes b = header;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  struct Case {
    const char* what;
    Bytes wire;
  };
  // A length byte of 0x40 has its top two bits set to 01, which is neither a label (00) nor a
  // pointer (11). The huge count claims 65,535 questions with bytes for one, so the count alone
  // must not be believed.
  const Case cases[] = {
      {"shorter than a header", {0, 1, 2}},
      {"pointer to itself", with({0xc0, 12, 0, 1, 0, 1})},
      {"pointer forward", with({0xc0, 20, 0, 1, 0, 1, 0, 0, 0, 0})},
      {"two pointers in a loop", with({1, 'a', 0xc0, 12, 0, 1, 0, 1})},
      {"label past the end", with({9, 'a', 'b'})},
      {"label past the end of the message", with({50, 0, 1, 0, 0, 0, 0, 0})},
      {"reserved label type", with({0x40, 0, 0, 1, 0, 1})},
      {"question without type", with({0, 0})},
      {"huge question count", {0, 1, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    auto m = decode_message(c.wire);
    ASSERT_FALSE(m) << c.what;
    EXPECT_TRUE(m.error().is(DnsErrorKind::Decode)) << c.what;
  }

  // Questions whose names point back at the one before, each hop legal on its own,
  // until the name grows past 255 bytes.
  Bytes chain = {0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0};
  std::size_t previous = chain.size();
  chain.push_back(63);
  chain.insert(chain.end(), 63, 'a');
  chain.insert(chain.end(), {0, 0, 1, 0, 1});
  // Each question adds a label of 63 bytes and points to the question before. The expanded names
  // take 65, 129, 193 and then 257 bytes, so the fourth of the five is the one over the limit.
  for (int i = 0; i < 4; ++i) {
    std::size_t here = chain.size();
    chain.push_back(63);
    chain.insert(chain.end(), 63, 'b');
    chain.push_back(static_cast<std::uint8_t>(0xc0 | previous >> 8));
    chain.push_back(static_cast<std::uint8_t>(previous));
    chain.insert(chain.end(), {0, 1, 0, 1});
    previous = here;
  }
  auto too_long = decode_message(chain);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().text(), "dns message decode error: name longer than 255 bytes");
  // The bytes of the last two questions stay in place behind the three now counted, so this also
  // shows that trailing data does not fail the decode.
  chain[5] = 3;  // the first three names fit
  EXPECT_TRUE(decode_message(chain));
}

TEST(MessageCodec, RecordDataMustFillItsLengthExactly) {
  // A header announcing one answer, followed by the zero byte of a root owner name. Each record
  // continues from its type field.
  const Bytes base = {0, 1, 0x81, 0x80, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  // Writes class IN, a TTL of 1 and a length that always matches the data given, so failures come
  // from the data's content. Data must stay below 256 bytes, as the length's high byte is fixed at
  // zero.
  auto record = [&](std::uint16_t type, Bytes data) {
    Bytes b = base;
    b.insert(b.end(), {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1, 0, 0, 0, 1, 0,
                       static_cast<std::uint8_t>(data.size())});
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  EXPECT_TRUE(decode_message(record(1, {1, 2, 3, 4})));
  EXPECT_FALSE(decode_message(record(1, {1, 2, 3})));
  // The name "a" takes three of the four bytes; the one left over must be refused, not skipped.
  EXPECT_FALSE(decode_message(record(5, {1, 'a', 0, 9})));  // name shorter than its data
  EXPECT_FALSE(decode_message(record(16, {5, 'a'})));       // string past its data
  EXPECT_FALSE(decode_message(record(15, {0})));            // MX without exchange
  EXPECT_TRUE(decode_message(record(99, {})));              // unknown, empty: opaque
}

TEST(MessageCodec, PassThroughChangesOnlyTheId) {
  Bytes wire = kCompressedReply;
  EXPECT_EQ(read_message_id(wire), 0xbeef);
  ASSERT_TRUE(patch_message_id(wire, 0x1234));
  EXPECT_EQ(wire[0], 0x12);
  EXPECT_EQ(wire[1], 0x34);
  EXPECT_TRUE(std::equal(wire.begin() + 2, wire.end(), kCompressedReply.begin() + 2));
  Bytes tiny = {1, 2, 3};
  // Three bytes do hold an ID, yet the patch is refused because they are no full header, and the
  // buffer must stay as it was.
  EXPECT_FALSE(patch_message_id(tiny, 1));
  EXPECT_EQ(tiny, (Bytes{1, 2, 3}));
}

TEST(DnsName, TextFormsAndComparison) {
  EXPECT_EQ(name("a.b.").to_text(), "a.b.");
  EXPECT_EQ(name("a.b").to_key(), "a.b");
  // The root has no labels, so its key is empty.
  EXPECT_EQ(name(".").to_key(), "");
  // The constructor takes raw labels, so "a.b" is one label here, and its dot is escaped to keep
  // the text from reading as three labels. The next line parses that form back into two.
  EXPECT_EQ(Name({"a.b", "c"}).to_text(), "a\\.b.c.");
  EXPECT_EQ(name("a\\.b.c").labels().size(), 2u);
  // The trailing dot makes no difference to the comparison. Letter case is ignored only by this
  // method; == takes it into account.
  EXPECT_TRUE(name("WWW.x").equals_ignore_case(name("www.X.")));
  EXPECT_FALSE(name("WWW.x") == name("www.x"));
  EXPECT_FALSE(Name::parse("a..b"));
  EXPECT_FALSE(Name::parse(std::string(64, 'a')));
  std::string long_name;
  // Each label of 60 is legal by itself, but the whole name needs 5 * 61 + 1 = 306 bytes, over the
  // limit of 255.
  for (int i = 0; i < 5; ++i) long_name.append(60, 'a').push_back('.');
  EXPECT_FALSE(Name::parse(long_name));
}

}  // namespace
}  // namespace kelvra::dns
