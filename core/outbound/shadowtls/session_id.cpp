/*
 * Builds the id in place, hashing the message around it with a copy of the seed state, so the
 * caller's state stays unchanged.
 */
#include "core/outbound/shadowtls/session_id.hpp"

#include <algorithm>

#include <openssl/rand.h>

namespace kelvra::shadowtls {

std::array<std::uint8_t, 32> generate_session_id(const HmacState& seed, std::span<const std::uint8_t> m) {
  std::array<std::uint8_t, 32> id{};
  if (m.size() < 71) return id;
  RAND_bytes(id.data(), 28);
  HmacState h = seed;
  // 39 is type 1, length 3, version 2, random 32 and id length 1; the id ends at 71.
  h.update(m.first(39));
  h.update(id);  // the 28 random bytes, then 4 zero bytes
  h.update(m.subspan(71));
  auto tag = h.tag4();
  std::copy(tag.begin(), tag.end(), id.begin() + 28);
  return id;
}

}  // namespace kelvra::shadowtls
