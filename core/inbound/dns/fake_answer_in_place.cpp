#include "core/inbound/dns/fake_answer_in_place.hpp"

#include <string>

#include "core/dns/dns_name.hpp"
#include "core/inbound/dns/resolver.hpp"

namespace kelvra::dns {

namespace {

using dns::RecordType;

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kOptType = 41;

std::uint16_t read_u16(std::span<const std::uint8_t> wire, std::size_t at) {
  return static_cast<std::uint16_t>(wire[at] << 8 | wire[at + 1]);
}

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

bool write_fake_answer_in_place(FakeAddresses& fake, std::span<const std::uint8_t> query,
                                std::vector<std::uint8_t>& out) {
  if (query.size() < kHeaderSize) return false;
  // A query with the standard opcode and recursion desired; one question, at most one record.
  const std::uint8_t high_flags = query[2];
  if ((high_flags & 0x80) != 0 || (high_flags & 0x78) != 0 || (high_flags & 0x01) == 0) return false;
  const std::uint16_t additionals = read_u16(query, 10);
  if (read_u16(query, 4) != 1 || read_u16(query, 6) != 0 || read_u16(query, 8) != 0 || additionals > 1) return false;

  // The question's name, of plain labels only; its key as the fake table knows it.
  thread_local std::string key;  // kept by the thread: no allocation per question
  key.clear();
  std::size_t at = kHeaderSize;
  std::size_t wire_length = 1;
  for (;;) {
    if (at >= query.size()) return false;
    const std::size_t length = query[at];
    if (length == 0) break;
    if (length > Name::kMaxLabelLength || at + 1 + length > query.size()) return false;
    wire_length += length + 1;
    if (wire_length > Name::kMaxWireLength) return false;
    append_label_text(key, {reinterpret_cast<const char*>(&query[at + 1]), length});
    at += 1 + length;
  }
  const bool root = at == kHeaderSize;
  const std::size_t question_end = at + 1 + 4;
  if (question_end > query.size()) return false;
  const auto type = static_cast<RecordType>(read_u16(query, at + 1));
  if (!has_fake_answer(type)) return false;

  // The one record may be the EDNS record: root owner, type OPT, its data inside the query.
  if (additionals == 1) {
    const std::size_t record = question_end;
    if (record + 11 > query.size() || query[record] != 0 || read_u16(query, record + 1) != kOptType ||
        record + 11 + read_u16(query, record + 9) > query.size())
      return false;
  }

  std::optional<boost::asio::ip::address> address;
  if (!fake_answer_is_empty(type)) {
    finish_name_text(key, true);
    auto bound = fake.address_for(key);
    if (!bound) return false;
    address = *bound;
  }

  // Header and question as asked; response, recursion desired and available, checking
  // disabled as asked, every other flag clear; no record but the fake one.
  out.assign(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(question_end));
  out[2] = 0x81;
  out[3] = static_cast<std::uint8_t>(0x80 | (query[3] & 0x10));
  out[6] = 0;
  out[7] = address ? 1 : 0;
  std::fill(out.begin() + 8, out.begin() + 12, std::uint8_t{0});
  if (!address) return true;
  // The owner is the question's name: a pointer to it, or the root itself.
  if (root) {
    out.push_back(0);
  } else {
    out.push_back(0xC0);
    out.push_back(kHeaderSize);
  }
  append_u16(out, static_cast<std::uint16_t>(address->is_v4() ? RecordType::A : RecordType::AAAA));
  append_u16(out, kClassIn);
  append_u16(out, static_cast<std::uint16_t>(kFakeAnswerTtl >> 16));
  append_u16(out, static_cast<std::uint16_t>(kFakeAnswerTtl));
  if (address->is_v4()) {
    const auto bytes = address->to_v4().to_bytes();
    append_u16(out, static_cast<std::uint16_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  } else {
    const auto bytes = address->to_v6().to_bytes();
    append_u16(out, static_cast<std::uint16_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return true;
}

}  // namespace kelvra::dns
