// Questions as a stub resolver asks them: one question, recursion desired.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/dns/message.hpp"

namespace kelvra::dns::test {

inline Message recursive_query(std::string_view name, std::uint16_t id, RecordType type = RecordType::A) {
  Message m;
  m.header.id = id;
  m.header.recursion_desired = true;
  m.questions.push_back({*Name::parse(name), type, kClassIn});
  return m;
}

}  // namespace kelvra::dns::test
