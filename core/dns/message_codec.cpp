/*
 * Translates between the Message model and DNS wire bytes. Decoding runs one reader over the
 * buffer from front to back: the header, the questions, then the three record sections, with
 * record_data choosing a parser by type; the first fault ends it and no partial message comes out.
 * Encoding walks the message in the same order through one writer, which appends to a vector and
 * remembers where names were put, so that later names can point back at them. Those pointers count
 * from the start of the vector, so nothing may stand before the message.
 */
#include "core/dns/message_codec.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "core/dns/dns_error.hpp"

namespace kelvra::dns {

namespace {

constexpr std::size_t kHeaderSize = 12;
// Compression pointers must jump strictly backwards, each to an earlier place than
// the jump before; together with the hop and length caps no input can make the
// reader loop or read outside the message.
constexpr int kMaxPointerHops = 128;

std::unexpected<Error> decode_failure(std::string_view detail) { return fail(dns_error(DnsErrorKind::Decode, detail)); }

// A bounds-checked cursor over the message, reading numbers as big-endian. A fixed-size read that
// does not fit fails and leaves the position alone, so callers may do several and test them
// together, as read_record does. The spans that bytes returns point into the buffer and are valid
// only while it lives.
class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> wire) : wire_(wire) {}

  [[nodiscard]] std::size_t position() const { return pos_; }
  [[nodiscard]] std::size_t remaining() const { return wire_.size() - pos_; }

  Result<std::uint8_t> u8() {
    if (remaining() < 1) return decode_failure("message too short");
    return wire_[pos_++];
  }
  Result<std::uint16_t> u16() {
    if (remaining() < 2) return decode_failure("message too short");
    std::uint16_t v = static_cast<std::uint16_t>(wire_[pos_] << 8 | wire_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  Result<std::uint32_t> u32() {
    if (remaining() < 4) return decode_failure("message too short");
    std::uint32_t v = std::uint32_t{wire_[pos_]} << 24 | std::uint32_t{wire_[pos_ + 1]} << 16 |
                      std::uint32_t{wire_[pos_ + 2]} << 8 | wire_[pos_ + 3];
    pos_ += 4;
    return v;
  }
  Result<std::span<const std::uint8_t>> bytes(std::size_t n) {
    if (remaining() < n) return decode_failure("message too short");
    auto out = wire_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

  // Reads a name at the current position, which must end before `limit`.
  Result<Name> name(std::size_t limit) {
    std::vector<std::string> labels;
    std::size_t wire_length = 1;
    std::size_t cursor = pos_;
    std::size_t end = std::min(limit, wire_.size());
    std::size_t jump_bound = pos_;  // the next pointer must target below this
    bool jumped = false;
    int hops = 0;
    for (;;) {
      if (cursor >= end) return decode_failure("name runs past its data");
      std::uint8_t len = wire_[cursor];
      if ((len & 0xC0) == 0xC0) {
        if (cursor + 1 >= end) return decode_failure("truncated compression pointer");
        // The low 14 bits are an offset from the start of the message: 0xC0 0x0C gives 12, the
        // place just after the header, where the first question's name stands.
        std::size_t target = static_cast<std::size_t>((len & 0x3F) << 8 | wire_[cursor + 1]);
        // The first pointer ends the name in this place, so reading resumes two bytes on, and
        // later jumps must not move it. With "www" at 40 and a pointer at 44 the position becomes
        // 46.
        if (!jumped) pos_ = cursor + 2;
        if (target >= jump_bound || target >= cursor || ++hops > kMaxPointerHops)
          return decode_failure("bad compression pointer");
        jumped = true;
        jump_bound = target;
        cursor = target;
        // The labels jumped to lie outside the current record's data, so only the end of the
        // message bounds them now.
        end = wire_.size();
        continue;
      }
      if ((len & 0xC0) != 0) return decode_failure("unknown label type");
      if (len == 0) {
        if (!jumped) pos_ = cursor + 1;
        return Name(std::move(labels));
      }
      if (cursor + 1 + len > end) return decode_failure("label runs past its data");
      wire_length += len + 1u;
      if (wire_length > Name::kMaxWireLength) return decode_failure("name longer than 255 bytes");
      labels.emplace_back(reinterpret_cast<const char*>(&wire_[cursor + 1]), len);
      cursor += 1 + len;
    }
  }

 private:
  std::span<const std::uint8_t> wire_;
  std::size_t pos_ = 0;
};

template <std::size_t N>
Result<RecordData> fixed_address(WireReader& r, std::size_t length) {
  if (length != N) return decode_failure("address record of wrong length");
  auto raw = r.bytes(N);
  if (!raw) return fail(raw.error());
  std::array<std::uint8_t, N> ip{};
  std::copy(raw->begin(), raw->end(), ip.begin());
  return RecordData(ip);
}

Result<RecordData> record_data(WireReader& r, RecordType type, std::size_t length) {
  // This may lie past the message until the next line has checked it. From then on it is the limit
  // for the parsers below, and together with their length tests it justifies the reads that are
  // dereferenced without a check.
  const std::size_t end = r.position() + length;
  if (r.remaining() < length) return decode_failure("record data runs past the message");
  // The length field and the fields read must agree to the byte, so a parser can neither leave
  // data over nor run into the next record.
  auto finished = [&](RecordData data) -> Result<RecordData> {
    if (r.position() != end) return decode_failure("record data of wrong length");
    return data;
  };
  switch (type) {
    case RecordType::A: return fixed_address<4>(r, length);
    case RecordType::AAAA: return fixed_address<16>(r, length);
    case RecordType::CNAME:
    case RecordType::NS:
    case RecordType::PTR: {
      auto n = r.name(end);
      if (!n) return fail(n.error());
      return finished(NameData{std::move(*n)});
    }
    case RecordType::MX: {
      MxData mx;
      auto pref = r.u16();
      // u16 checks only against the end of the message, so a data length of 1 shows up as a
      // position one past end.
      if (!pref || r.position() > end) return decode_failure("record data of wrong length");
      mx.preference = *pref;
      auto n = r.name(end);
      if (!n) return fail(n.error());
      mx.exchange = std::move(*n);
      return finished(std::move(mx));
    }
    case RecordType::SOA: {
      SoaData soa;
      auto m = r.name(end);
      if (!m) return fail(m.error());
      auto rn = r.name(end);
      if (!rn) return fail(rn.error());
      // Five 32-bit numbers must fill the rest exactly, which also makes the five unchecked reads
      // below valid. The subtraction cannot wrap, because name stops at end.
      if (end - r.position() != 20) return decode_failure("record data of wrong length");
      soa.mname = std::move(*m);
      soa.rname = std::move(*rn);
      for (auto* field : {&soa.serial, &soa.refresh, &soa.retry, &soa.expire, &soa.minimum}) *field = *r.u32();
      return finished(std::move(soa));
    }
    case RecordType::SRV: {
      // Three 16-bit numbers and at least one byte of name: 6 + 1 = 7.
      if (length < 7) return decode_failure("record data of wrong length");
      SrvData srv;
      srv.priority = *r.u16();
      srv.weight = *r.u16();
      srv.port = *r.u16();
      auto n = r.name(end);
      if (!n) return fail(n.error());
      srv.target = std::move(*n);
      return finished(std::move(srv));
    }
    case RecordType::TXT: {
      TxtData txt;
      // Each string is a length byte and its text: the data 2 'h' 'i' 0 gives "hi" and an empty
      // string. Empty data gives an empty list, which is accepted.
      while (r.position() < end) {
        std::uint8_t n = *r.u8();
        if (r.position() + n > end) return decode_failure("character-string runs past its data");
        auto s = r.bytes(n);
        txt.strings.emplace_back(reinterpret_cast<const char*>(s->data()), s->size());
      }
      return finished(std::move(txt));
    }
    default: {
      auto raw = r.bytes(length);
      if (!raw) return fail(raw.error());
      return RecordData(OpaqueData{{raw->begin(), raw->end()}});
    }
  }
}

Result<Record> read_record(WireReader& r) {
  Record rec;
  auto name = r.name(SIZE_MAX);
  if (!name) return fail(name.error());
  rec.name = std::move(*name);
  auto type = r.u16();
  auto rclass = r.u16();
  auto ttl = r.u32();
  auto length = r.u16();
  // One test covers the four reads: after one fails, a later and smaller one may still succeed,
  // but none of the values has been used yet.
  if (!type || !rclass || !ttl || !length) return decode_failure("record header truncated");
  rec.type = static_cast<RecordType>(*type);
  rec.rclass = *rclass;
  rec.ttl = *ttl;
  auto data = record_data(r, rec.type, *length);
  if (!data) return fail(data.error());
  rec.data = std::move(*data);
  return rec;
}

// Appends big-endian numbers, names and raw bytes to a vector that the caller owns and must keep
// alive. Bytes of written names must not change afterwards, as later names are compared with them
// and may point at them; put_u16_at is for filling in a placeholder that already exists.
class WireWriter {
 public:
  explicit WireWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  [[nodiscard]] std::size_t size() const { return out_.size(); }
  void put_u16_at(std::size_t at, std::uint16_t v) {
    out_[at] = static_cast<std::uint8_t>(v >> 8);
    out_[at + 1] = static_cast<std::uint8_t>(v);
  }

  // Both limits are checked before the first byte is written, so a bad name leaves the output as
  // it was. compress decides only whether earlier names may be pointed at; an uncompressed name is
  // still recorded for later ones.
  Status name(const Name& name, bool compress) {
    if (name.wire_length() > Name::kMaxWireLength)
      return fail(dns_error(DnsErrorKind::Encode, "name longer than 255 bytes"));
    const auto& labels = name.labels();
    for (const auto& label : labels)
      if (label.empty() || label.size() > Name::kMaxLabelLength)
        return fail(dns_error(DnsErrorKind::Encode, "label of bad length"));
    // hashes[i]: the hash of the labels from i to the end (a name has at most 127 labels).
    std::array<std::uint64_t, Name::kMaxWireLength / 2 + 1> hashes{};
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Runs from the last label to the first, so each suffix extends the hash of the shorter one
    // and one pass serves them all. The length goes in before the text, so that the same letters
    // split differently feed different bytes.
    for (std::size_t i = labels.size(); i-- > 0;) {
      hash = mix(hash, static_cast<std::uint8_t>(labels[i].size()));
      for (char c : labels[i]) hash = mix(hash, static_cast<std::uint8_t>(c));
      hashes[i] = hash;
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (compress) {
        if (auto at = written_.find(hashes[i], [&](std::uint16_t offset) { return holds(offset, labels, i); })) {
          u16(static_cast<std::uint16_t>(0xC000 | *at));
          return {};
        }
      }
      // A pointer holds 14 bits, so a place from 0x4000 on could not be named and is not recorded.
      if (out_.size() < 0x4000) written_.insert(hashes[i], static_cast<std::uint16_t>(out_.size()));
      u8(static_cast<std::uint8_t>(labels[i].size()));
      bytes({reinterpret_cast<const std::uint8_t*>(labels[i].data()), labels[i].size()});
    }
    u8(0);
    return {};
  }

 private:
  static std::uint64_t mix(std::uint64_t hash, std::uint8_t byte) { return (hash ^ byte) * 0x100000001b3ull; }

  // Whether the name written at `offset` (following our own compression pointers) is
  // labels[from..] byte for byte.
  bool holds(std::size_t offset, const std::vector<std::string>& labels, std::size_t from) const {
    // A written name can itself end in a pointer, so each step resolves pointers before a length
    // is read. They lead only to earlier places, so this ends.
    auto follow = [&](std::size_t at) {
      while ((out_[at] & 0xC0) == 0xC0) at = static_cast<std::size_t>((out_[at] & 0x3F) << 8 | out_[at + 1]);
      return at;
    };
    std::size_t at = follow(offset);
    for (std::size_t i = from; i < labels.size(); ++i) {
      const std::size_t length = out_[at];
      if (length != labels[i].size() || std::memcmp(&out_[at + 1], labels[i].data(), length) != 0) return false;
      at = follow(at + 1 + length);
    }
    // All labels matched; the stored name must end here too, or "example" would match
    // "example.com".
    return out_[at] == 0;
  }

  // Where each name suffix was first written, by the hash of its labels: open addressing
  // over a power-of-two table, so that no suffix is ever built as a text.
  class SuffixIndex {
   public:
    template <class Same>
    std::optional<std::uint16_t> find(std::uint64_t hash, Same&& same) const {
      if (slots_.empty()) return std::nullopt;
      // The table is at most half full, so a free slot is always met and the loop ends. Equal
      // hashes alone do not count: same compares the bytes, and the probe goes on after a
      // mismatch.
      for (std::size_t i = hash & mask(); slots_[i].used; i = (i + 1) & mask())
        if (slots_[i].hash == hash && same(slots_[i].offset)) return slots_[i].offset;
      return std::nullopt;
    }
    // A suffix already present keeps its first place: lookups meet the earlier entry first.
    void insert(std::uint64_t hash, std::uint16_t offset) {
      // Grown before the insert to keep at least half the slots free: with 16 slots, the ninth
      // entry asks for 18 and the table becomes 32.
      if ((count_ + 1) * 2 > slots_.size()) grow();
      std::size_t i = hash & mask();
      while (slots_[i].used) i = (i + 1) & mask();
      slots_[i] = {hash, offset, true};
      ++count_;
    }

   private:
    struct Slot {
      std::uint64_t hash = 0;
      std::uint16_t offset = 0;
      bool used = false;
    };
    [[nodiscard]] std::size_t mask() const { return slots_.size() - 1; }
    void grow() {
      // The size must stay a power of two, because mask turns a hash into a slot by its low bits.
      // The count restarts since insert counts the entries again.
      std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 16 : slots_.size() * 2));
      count_ = 0;
      // Placed again in their first order, so an earlier entry still comes first.
      std::vector<Slot> in_order;
      for (const auto& slot : old)
        if (slot.used) in_order.push_back(slot);
      // Offsets rise with each insert because the output only grows, so sorting by offset restores
      // the order of insertion.
      std::sort(in_order.begin(), in_order.end(), [](const Slot& a, const Slot& b) { return a.offset < b.offset; });
      for (const auto& slot : in_order) insert(slot.hash, slot.offset);
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
  };

  std::vector<std::uint8_t>& out_;
  SuffixIndex written_;
};

// The form follows the alternative held in data, not the record's type field, so whoever builds a
// Record has to set the two to match.
Status write_data(WireWriter& w, const RecordData& data) {
  struct Visitor {
    WireWriter& w;
    Status operator()(const std::array<std::uint8_t, 4>& ip) {
      w.bytes(ip);
      return {};
    }
    Status operator()(const std::array<std::uint8_t, 16>& ip) {
      w.bytes(ip);
      return {};
    }
    Status operator()(const NameData& d) { return w.name(d.name, true); }
    Status operator()(const MxData& d) {
      w.u16(d.preference);
      return w.name(d.exchange, true);
    }
    Status operator()(const SoaData& d) {
      if (auto s = w.name(d.mname, true); !s) return s;
      if (auto s = w.name(d.rname, true); !s) return s;
      for (auto v : {d.serial, d.refresh, d.retry, d.expire, d.minimum}) w.u32(v);
      return {};
    }
    Status operator()(const SrvData& d) {
      w.u16(d.priority);
      w.u16(d.weight);
      w.u16(d.port);
      return w.name(d.target, false);  // never compressed in SRV data
    }
    Status operator()(const TxtData& d) {
      for (const auto& s : d.strings) {
        if (s.size() > 255) return fail(dns_error(DnsErrorKind::Encode, "character-string over 255 bytes"));
        w.u8(static_cast<std::uint8_t>(s.size()));
        w.bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
      }
      return {};
    }
    Status operator()(const OpaqueData& d) {
      w.bytes(d.bytes);
      return {};
    }
  };
  return std::visit(Visitor{w}, data);
}

Status write_record(WireWriter& w, const Record& rec) {
  if (auto s = w.name(rec.name, true); !s) return s;
  w.u16(static_cast<std::uint16_t>(rec.type));
  w.u16(rec.rclass);
  w.u32(rec.ttl);
  // The data length is not known until its names are compressed, so a zero is written and filled
  // in afterwards. With length_at 22 and an A record, the output ends at 28 and 28 - 22 - 2 = 4.
  std::size_t length_at = w.size();
  w.u16(0);
  if (auto s = write_data(w, rec.data); !s) return s;
  std::size_t length = w.size() - length_at - 2;
  if (length > 0xFFFF) return fail(dns_error(DnsErrorKind::Encode, "record data over 65535 bytes"));
  w.put_u16_at(length_at, static_cast<std::uint16_t>(length));
  return {};
}

}  // namespace

Result<Message> decode_message(std::span<const std::uint8_t> wire) {
  // Twelve bytes are present after this, so the six header reads below need no test.
  if (wire.size() < kHeaderSize) return decode_failure("message shorter than its header");
  WireReader r(wire);
  Message m;
  m.header.id = *r.u16();
  std::uint16_t flags = *r.u16();
  m.header.response = flags & 0x8000;
  m.header.opcode = static_cast<std::uint8_t>(flags >> 11 & 0xF);
  m.header.authoritative = flags & 0x0400;
  m.header.truncated = flags & 0x0200;
  m.header.recursion_desired = flags & 0x0100;
  m.header.recursion_available = flags & 0x0080;
  m.header.authentic_data = flags & 0x0020;
  m.header.checking_disabled = flags & 0x0010;
  m.header.rcode = static_cast<std::uint8_t>(flags & 0xF);
  std::uint16_t qd = *r.u16(), an = *r.u16(), ns = *r.u16(), ar = *r.u16();

  // Every question takes at least 5 bytes and every record 11: counts that cannot
  // fit are refused before anything is reserved.
  if (std::size_t{qd} * 5 + (std::size_t{an} + ns + ar) * 11 > r.remaining())
    return decode_failure("section counts exceed the message");
  m.questions.reserve(qd);
  for (int i = 0; i < qd; ++i) {
    Question q;
    auto name = r.name(SIZE_MAX);
    if (!name) return fail(name.error());
    q.name = std::move(*name);
    auto type = r.u16();
    auto qclass = r.u16();
    if (!type || !qclass) return decode_failure("question truncated");
    q.type = static_cast<RecordType>(*type);
    q.qclass = *qclass;
    m.questions.push_back(std::move(q));
  }
  for (auto [count, section] : {std::pair{an, &m.answers}, {ns, &m.authorities}, {ar, &m.additionals}}) {
    section->reserve(count);
    for (int i = 0; i < count; ++i) {
      auto rec = read_record(r);
      if (!rec) return fail(rec.error());
      section->push_back(std::move(*rec));
    }
  }
  return m;
}

Result<std::vector<std::uint8_t>> encode_message(const Message& m) {
  std::vector<std::uint8_t> out;
  if (auto s = encode_message_into(m, out); !s) return fail(std::move(s.error()));
  return out;
}

// Reuses the storage of out, which is emptied first. On failure out may hold part of a message, so
// its content counts only on success.
Status encode_message_into(const Message& m, std::vector<std::uint8_t>& out) {
  out.clear();
  for (auto count : {m.questions.size(), m.answers.size(), m.authorities.size(), m.additionals.size()})
    if (count > 0xFFFF) return fail(dns_error(DnsErrorKind::Encode, "section over 65535 entries"));
  WireWriter w(out);
  const Header& h = m.header;
  w.u16(h.id);
  std::uint16_t flags = static_cast<std::uint16_t>(
      (h.response ? 0x8000 : 0) | (h.opcode & 0xF) << 11 | (h.authoritative ? 0x0400 : 0) | (h.truncated ? 0x0200 : 0) |
      (h.recursion_desired ? 0x0100 : 0) | (h.recursion_available ? 0x0080 : 0) | (h.authentic_data ? 0x0020 : 0) |
      (h.checking_disabled ? 0x0010 : 0) | (h.rcode & 0xF));
  w.u16(flags);
  for (auto count : {m.questions.size(), m.answers.size(), m.authorities.size(), m.additionals.size()})
    w.u16(static_cast<std::uint16_t>(count));
  for (const auto& q : m.questions) {
    if (auto s = w.name(q.name, true); !s) return fail(s.error());
    w.u16(static_cast<std::uint16_t>(q.type));
    w.u16(q.qclass);
  }
  for (const auto* section : {&m.answers, &m.authorities, &m.additionals})
    for (const auto& rec : *section)
      if (auto s = write_record(w, rec); !s) return fail(s.error());
  if (w.size() > 0xFFFF) return fail(dns_error(DnsErrorKind::Encode, "message over 65535 bytes"));
  return {};
}

std::optional<std::uint16_t> read_message_id(std::span<const std::uint8_t> wire) {
  if (wire.size() < kHeaderSize) return std::nullopt;
  return static_cast<std::uint16_t>(wire[0] << 8 | wire[1]);
}

// Rewrites the id in place and leaves the rest alone; false means that wire was shorter than a
// header and is unchanged.
bool patch_message_id(std::span<std::uint8_t> wire, std::uint16_t id) {
  if (wire.size() < kHeaderSize) return false;
  wire[0] = static_cast<std::uint8_t>(id >> 8);
  wire[1] = static_cast<std::uint8_t>(id);
  return true;
}

Record make_a_record(const Name& owner, std::uint32_t ttl, const std::array<std::uint8_t, 4>& ip) {
  return Record{owner, RecordType::A, kClassIn, ttl, RecordData(ip)};
}

Record make_aaaa_record(const Name& owner, std::uint32_t ttl, const std::array<std::uint8_t, 16>& ip) {
  return Record{owner, RecordType::AAAA, kClassIn, ttl, RecordData(ip)};
}

}  // namespace kelvra::dns
