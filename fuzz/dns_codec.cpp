// Decodes arbitrary bytes as a DNS message; whatever decodes must encode again and
// decode to the same message.
#include <cstdint>
#include <cstdlib>

#include "core/dns/message_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = kelvra::dns::decode_message({data, size});
  if (!message) return 0;
  auto wire = kelvra::dns::encode_message(*message);
  if (!wire) return 0;  // e.g. an escaped name grown past a limit cannot be written back
  auto again = kelvra::dns::decode_message(*wire);
  if (!again || !(*again == *message)) std::abort();
  return 0;
}
