/*
 * Checks the shortcut that writes a fake-address answer directly from the query's bytes against
 * the general path, which decodes, resolves and encodes. For forms the shortcut takes, both must
 * produce the same bytes and leave their address pools in the same state. For other forms it must
 * return false and leave the pool alone, so that the general path can still answer. Each path has
 * its own sequential pool, so results agree only while both see the same names in the same order.
 */
#include "core/inbound/dns/fake_answer_in_place.hpp"

#include <gtest/gtest.h>

#include "core/common/bytes.hpp"
#include "core/dns/build_resolver.hpp"
#include "core/dns/message_codec.hpp"
#include "core/inbound/dns/resolver.hpp"
#include "tests/dns/queries.hpp"
#include "tests/dns/test_doubles.hpp"
#include "tests/support/async.hpp"

namespace kelvra::dns {
namespace {

using test::SequentialFakeAddresses;

Message query(std::string_view name, RecordType type = RecordType::A) {
  return test::recursive_query(name, 0xBEEF, type);
}

// An OPT record reuses the usual fields: the owner is the root, the class holds the sender's UDP
// payload size (1232 here), and the TTL holds flags, all zero.
Message with_edns(Message m, Bytes options = {}) {
  m.additionals.push_back(Record{Name(), RecordType::OPT, 1232, 0, OpaqueData{std::move(options)}});
  return m;
}

// The general path's answer in wire form, from its own pool.
Bytes general_answer(const Bytes& wire, std::shared_ptr<SequentialFakeAddresses> pool) {
  DnsResolver resolver{DnsStrategy::FakeDns, build_resolver({}), nullptr, std::move(pool), nullptr};
  auto request = decode_message(wire);
  EXPECT_TRUE(request);
  auto answer = kelvra::test::run_sync(answer_dns_request(resolver, std::move(*request)));
  return *encode_message(answer);
}

TEST(FakeAnswerInPlace, WritesTheGeneralPathsBytes) {
  Message checking_disabled = query("cd.example.test");
  checking_disabled.header.checking_disabled = true;
  Message stray_flags = query("flags.example.test");
  // A query has no use for these flags, and they must not show up in the answer merely because the
  // shortcut starts from the query's bytes.
  stray_flags.header.authoritative = stray_flags.header.truncated = stray_flags.header.authentic_data = true;
  Message chaos = query("class.example.test");
  chaos.questions[0].qclass = 3;
  // The order counts, since both pools number names as they first appear. The final case repeats
  // an earlier name and must get its earlier address. The EDNS option is code 10, length 2, then
  // two data bytes.
  const std::pair<const char*, Message> cases[] = {
      {"A", query("www.example.test")},
      {"letter case kept", query("WwW.Example.TEST")},
      {"AAAA", query("www.example.test", RecordType::AAAA)},
      {"HTTPS", query("www.example.test", RecordType::HTTPS)},
      {"SVCB", query("www.example.test", RecordType::SVCB)},
      {"checking disabled", checking_disabled},
      {"flags an answer does not copy", stray_flags},
      {"another class", chaos},
      {"EDNS", with_edns(query("edns.example.test"))},
      {"EDNS with an option", with_edns(query("opt.example.test"), {0, 10, 0, 2, 0xAB, 0xCD})},
      {"escaped bytes in a label", query("a\\.b\\032c\\\\.example.test")},
      {"the root", query(".")},
      {"a label of 63 bytes", query(std::string(63, 'x') + ".test")},
      {"a second name, and the first again", query("www.example.test")},
  };
  auto ours = std::make_shared<SequentialFakeAddresses>();
  auto theirs = std::make_shared<SequentialFakeAddresses>();
  // Reused for every case, so bytes left over from a longer answer before it would show up as a
  // difference.
  Bytes out;
  for (const auto& [what, message] : cases) {
    const Bytes wire = *encode_message(message);
    ASSERT_TRUE(write_fake_answer_in_place(*ours, wire, out)) << what;
    EXPECT_EQ(out, general_answer(wire, theirs)) << what;
  }
  // The same keys reached the pool, so both directions of the table agree.
  EXPECT_EQ(ours->given, theirs->given);
  // The first label is the six bytes "a.b c\": an escaped dot, a space written as decimal 032, and
  // an escaped backslash. The key must keep the escapes, otherwise the dot would read as a label
  // boundary.
  EXPECT_TRUE(ours->given.contains("a\\.b\\032c\\\\.example.test"));
}

// Refuses every name, to show what the shortcut does when a query is acceptable but no address can
// be had.
class FailingPool final : public FakeAddresses {
 public:
  Result<boost::asio::ip::address> address_for(std::string_view) override { return fail(io_other("pool full")); }
};

TEST(FakeAnswerInPlace, LeavesEveryOtherFormToTheGeneralPath) {
  const Bytes base = *encode_message(query("www.example.test"));
  // Applies one edit to a copy of base, so each case built with it differs from an accepted query
  // in that edit alone.
  auto changed = [&](auto change) {
    Bytes wire = base;
    change(wire);
    return wire;
  };
  Message two_questions = query("one.test");
  two_questions.questions.push_back(query("two.test").questions[0]);
  Message answer_inside = query("an.test");
  answer_inside.answers.push_back(make_a_record(*Name::parse("an.test"), 5, {1, 2, 3, 4}));
  Message address_record = query("ar.test");
  address_record.additionals.push_back(make_a_record(*Name::parse("ar.test"), 5, {1, 2, 3, 4}));
  Message named_opt = with_edns(query("opt.test"));
  named_opt.additionals[0].name = *Name::parse("opt.test");
  Bytes opt_past_end = *encode_message(with_edns(query("opt.test"), {0, 10, 0, 2, 0xAB, 0xCD}));
  // Drops the last option byte while the record's length still counts it.
  opt_past_end.pop_back();
  // The name is a pointer (0xC0) to offset 0, where a name would normally start with a label
  // length.
  Bytes compressed = {0xBE, 0xEF, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0, 1, 0, 1};
  Bytes too_long;  // a name of 4 labels of 63 bytes: 257 bytes
  {
    std::string name;
    for (int i = 0; i < 4; ++i) name += std::string(63, static_cast<char>('a' + i)) + ".";
    too_long = changed([](Bytes& w) { w.resize(12); });
    for (int i = 0; i < 4; ++i) {
      too_long.push_back(63);
      too_long.insert(too_long.end(), 63, static_cast<std::uint8_t>('a' + i));
    }
    // The root byte ends the name at 4 * 64 + 1 = 257 bytes; type A and class IN follow.
    too_long.insert(too_long.end(), {0, 0, 1, 0, 1});
  }
  // The edits work on fixed offsets. Byte 2 holds the response bit (0x80), the opcode (0x10 sets
  // it to 2) and recursion desired (0x01). Byte 12 is the length of the first label, so resize(14)
  // leaves that length of 3 with a single letter after it.
  const std::pair<const char*, Bytes> cases[] = {
      {"shorter than a header", {0xBE, 0xEF, 0x01}},
      {"recursion not desired", changed([](Bytes& w) { w[2] &= 0xFE; })},
      {"opcode 2", changed([](Bytes& w) { w[2] |= 0x10; })},
      {"a response", changed([](Bytes& w) { w[2] |= 0x80; })},
      {"two questions", *encode_message(two_questions)},
      {"an answer record", *encode_message(answer_inside)},
      {"an address record as additional", *encode_message(address_record)},
      {"EDNS record with a name", *encode_message(named_opt)},
      {"EDNS data past the end", opt_past_end},
      {"question cut short", changed([](Bytes& w) { w.pop_back(); })},
      {"name runs past the end", changed([](Bytes& w) { w.resize(14); })},
      {"compressed name", compressed},
      {"label of 64 bytes", changed([](Bytes& w) { w[12] = 64; })},
      {"name over 255 bytes", too_long},
      {"MX", *encode_message(query("www.example.test", RecordType::MX))},
  };
  auto pool = std::make_shared<SequentialFakeAddresses>();
  Bytes out;
  for (const auto& [what, wire] : cases) EXPECT_FALSE(write_fake_answer_in_place(*pool, wire, out)) << what;
  // A refused query must not take an address, or the general path's numbering would shift.
  EXPECT_TRUE(pool->given.empty());

  // The first test shows this form being accepted, so here only the pool's failure can cause the
  // refusal.
  FailingPool full;
  EXPECT_FALSE(write_fake_answer_in_place(full, base, out));
}

}  // namespace
}  // namespace kelvra::dns
