#include "service/start_documents.hpp"

namespace kelvra::service {

std::vector<std::string> split_outbound_documents(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '|') {
      pieces.push_back(std::move(current));
      current.clear();
      continue;
    }
    current += c;
  }
  pieces.push_back(std::move(current));
  return pieces;
}

std::vector<inbound::Inbound> proxy_mode_inbounds() {
  return {
      inbound::Inbound{"dns", "127.0.0.1", std::nullopt, 1053, 2},
      inbound::Inbound{"socks", "127.0.0.1", std::nullopt, 1086, 3},
      inbound::Inbound{"http", "127.0.0.1", std::nullopt, 1088, 1},
  };
}

std::vector<inbound::Inbound> tun_mode_inbounds(std::string device_node) {
  return {
      inbound::Inbound{"dns", "127.0.0.1", std::nullopt, 1053, 2},
      inbound::Inbound{"tun", std::nullopt, std::move(device_node), std::nullopt, 3},
  };
}

}  // namespace kelvra::service
