// Failures of the TUN path, with the texts the system shows for them.
#pragma once

#include <cstdint>

#include "core/common/error.hpp"

namespace kelvra::tun {

enum class TunErrorKind : std::uint8_t {
  NotEnoughAddresses,  // "tun network doesn't have enough free addresses"
  BindListener,        // "bind tun inner tcp socket failed"
  DomainSource,        // "tun destination must not be an domain name address"
  DnsTimeout,          // "tun dns handle timeout"
  DnsDispatch,         // "tun dns dispatch request,send to dns server failed"
  DnsChannelFull,      // "tun dns relay channel full"
};

Error make_error(TunErrorKind kind);

}  // namespace kelvra::tun
