// Failures of the DNS message codec and of the DNS client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/error.hpp"

namespace kelvra::dns {

enum class DnsErrorKind : std::uint8_t {
  Decode,         // bytes that are not a well-formed DNS message
  Encode,         // a message that cannot be written in wire form
  NoNameServers,  // a client built without a usable name server
  Transport,      // the socket, TLS or HTTP exchange failed
  ServerFailure,  // every name server answered with a failure code
  NoRecords,      // the name does not exist or has no records of the asked type
};

// An error of the DNS area with the text "<prefix><detail>" for the kind.
Error dns_error(DnsErrorKind kind, std::string_view detail = {});

}  // namespace kelvra::dns
