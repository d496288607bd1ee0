// Feeds arbitrary text to the readers of the three configuration documents. Each must
// give a record or an error value; nothing may crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/config/config.hpp"
#include "core/config/outbound_document.hpp"
#include "core/config/surface_env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kelvra::config::read_config(text);
  (void)kelvra::config::read_surface_env(text);
  (void)kelvra::config::parse_outbound(text);
  return 0;
}
