/*
 * Pairs each failure kind with its fixed text; the destination and DNS kinds also carry an
 * IoErrorKind.
 */
#include "core/inbound/tun/tun_error.hpp"

namespace kelvra::tun {

Error make_error(TunErrorKind kind) {
  // There is no default case, so a compiler with -Wswitch can point out an enumerator added
  // without a text.
  switch (kind) {
    case TunErrorKind::NotEnoughAddresses: return Error(kind, "tun network doesn't have enough free addresses");
    case TunErrorKind::BindListener: return Error(kind, "bind tun inner tcp socket failed");
    case TunErrorKind::DomainSource:
      return Error(kind, "tun destination must not be an domain name address").wrap(IoErrorKind::InvalidInput);
    case TunErrorKind::DnsTimeout: return Error(kind, "tun dns handle timeout").wrap(IoErrorKind::TimedOut);
    case TunErrorKind::DnsDispatch:
      return Error(kind, "tun dns dispatch request,send to dns server failed").wrap(IoErrorKind::Other);
    case TunErrorKind::DnsChannelFull: return Error(kind, "tun dns relay channel full").wrap(IoErrorKind::Other);
  }
  // Reached only by a value outside the enumerators, which the underlying integer type can hold.
  return Error(kind, "tun error");
}

}  // namespace kelvra::tun
