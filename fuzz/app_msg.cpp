// Decodes arbitrary pipe payloads; whatever decodes must encode back to a payload
// that decodes to the same message.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "service/app_msg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra::service;
  auto msg = decode_app_msg(std::span(data, size));
  if (!msg) return 0;
  auto again = encode_app_msg(*msg);
  if (!again) std::abort();
  auto back = decode_app_msg(*again);
  if (!back || *back != *msg) std::abort();
  return 0;
}
