// The DNS message model: header, questions and resource records.
//
// The common record types are decoded into their fields (names in them are
// expanded, so a record can be written again in any message); every other type,
// OPT among them, keeps its data as opaque bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/dns/dns_name.hpp"

namespace kelvra::dns {

enum class RecordType : std::uint16_t {
  A = 1,
  NS = 2,
  CNAME = 5,
  SOA = 6,
  PTR = 12,
  MX = 15,
  TXT = 16,
  AAAA = 28,
  SRV = 33,
  OPT = 41,
  SVCB = 64,
  HTTPS = 65,
};

inline constexpr std::uint16_t kClassIn = 1;

enum class ResponseCode : std::uint8_t {
  NoError = 0,
  FormErr = 1,
  ServFail = 2,
  NxDomain = 3,
  NotImp = 4,
  Refused = 5,
};

struct Header {
  std::uint16_t id = 0;
  bool response = false;
  std::uint8_t opcode = 0;  // 4 bits
  bool authoritative = false;
  bool truncated = false;
  bool recursion_desired = false;
  bool recursion_available = false;
  bool authentic_data = false;
  bool checking_disabled = false;
  std::uint8_t rcode = 0;  // 4 bits of the header
  friend bool operator==(const Header&, const Header&) = default;
};

struct Question {
  Name name;
  RecordType type = RecordType::A;
  std::uint16_t qclass = kClassIn;
  friend bool operator==(const Question&, const Question&) = default;
  // Same type and class, and the same name regardless of letter case.
  [[nodiscard]] bool matches(const Question& other) const noexcept {
    return type == other.type && qclass == other.qclass && name.equals_ignore_case(other.name);
  }
};

struct MxData {
  std::uint16_t preference = 0;
  Name exchange;
  friend bool operator==(const MxData&, const MxData&) = default;
};
struct SoaData {
  Name mname;
  Name rname;
  std::uint32_t serial = 0, refresh = 0, retry = 0, expire = 0, minimum = 0;
  friend bool operator==(const SoaData&, const SoaData&) = default;
};
struct SrvData {
  std::uint16_t priority = 0, weight = 0, port = 0;
  Name target;
  friend bool operator==(const SrvData&, const SrvData&) = default;
};
struct TxtData {
  std::vector<std::string> strings;  // each at most 255 bytes
  friend bool operator==(const TxtData&, const TxtData&) = default;
};
// Data of a record whose only field is a name (CNAME, NS, PTR).
struct NameData {
  Name name;
  friend bool operator==(const NameData&, const NameData&) = default;
};
struct OpaqueData {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const OpaqueData&, const OpaqueData&) = default;
};

using RecordData = std::variant<std::array<std::uint8_t, 4>, std::array<std::uint8_t, 16>, NameData, MxData, SoaData,
                                SrvData, TxtData, OpaqueData>;

struct Record {
  Name name;
  RecordType type = RecordType::A;
  std::uint16_t rclass = kClassIn;  // for OPT: the sender's UDP payload size
  std::uint32_t ttl = 0;            // for OPT: extended code, version and flags
  RecordData data;
  friend bool operator==(const Record&, const Record&) = default;
};

struct Message {
  Header header;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;  // the EDNS (OPT) record, when present, is one of these
  friend bool operator==(const Message&, const Message&) = default;

  [[nodiscard]] const Question* first_question() const noexcept {
    return questions.empty() ? nullptr : &questions.front();
  }
  [[nodiscard]] ResponseCode response_code() const noexcept { return static_cast<ResponseCode>(header.rcode); }
};

// Record helpers.
Record make_a_record(const Name& owner, std::uint32_t ttl, const std::array<std::uint8_t, 4>& ip);
Record make_aaaa_record(const Name& owner, std::uint32_t ttl, const std::array<std::uint8_t, 16>& ip);

}  // namespace kelvra::dns
