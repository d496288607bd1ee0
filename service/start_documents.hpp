// What the start and latency-test commands hand the engine: the inbounds of each
// mode, and the outbound documents of a latency test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/inbound/inbound.hpp"

namespace kelvra::service {

// The documents of a latency test, split at every "|" that stands outside a JSON
// string, so a line whose name holds "|" stays whole. Empty pieces are kept.
std::vector<std::string> split_outbound_documents(std::string_view text);

// The inbounds of each mode, in the order they are built.
std::vector<inbound::Inbound> proxy_mode_inbounds();
std::vector<inbound::Inbound> tun_mode_inbounds(std::string device_node);

}  // namespace kelvra::service
