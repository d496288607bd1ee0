// Feeds arbitrary text to the desktop interface's reader of the host's event lines (the
// service's "Flow|", "Ping|", "Sync|" ... items as the window host relays them).
#include <cstddef>
#include <cstdint>

#include <QString>

#include "ui/foundation/bridge/host_event.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  (void)kelvra::ui::parseHostEvent(text);
  (void)kelvra::ui::parseEventInteger(text);
  return 0;
}
