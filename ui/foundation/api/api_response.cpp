#include "ui/foundation/api/api_response.hpp"

namespace kelvra::ui {

std::optional<QString> envelopeMessage(const nlohmann::json& envelope) {
  auto it = envelope.find("msg");
  if (it == envelope.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return toQString(*it);
  return QString::fromStdString(it->dump());
}

}  // namespace kelvra::ui
