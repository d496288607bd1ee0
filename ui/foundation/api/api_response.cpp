#include "ui/foundation/api/api_response.hpp"

namespace kelvra::ui {

std::optional<QString> envelopeMessage(const nlohmann::json& envelope) {
  auto it = envelope.find("msg");
  // Only a text is a message: anything else is never written back out (a deep value
  // would take the serializer down with it).
  if (it == envelope.end() || !it->is_string()) return std::nullopt;
  return toQString(*it);
}

}  // namespace kelvra::ui
