/*
 * Turns Boost and standard error codes into errors with a kind, a text and the original code. Both
 * overloads share one errno switch, used only for the system and generic categories. The Boost
 * overload settles end of stream and cancellation first.
 */
#include "core/common/error.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

namespace kelvra {

namespace {

IoErrorKind kind_of_errno(int value) {
  switch (value) {
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case ECONNABORTED: return IoErrorKind::ConnectionAborted;
    case ENOTCONN: return IoErrorKind::NotConnected;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ECANCELED: return IoErrorKind::Interrupted;
    case EINTR: return IoErrorKind::Interrupted;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EAGAIN: return IoErrorKind::WouldBlock;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case ENOENT: return IoErrorKind::NotFound;
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    default: return IoErrorKind::Os;
  }
}

}  // namespace

Error io_error_from(const boost::system::error_code& ec) {
  // Asio keeps eof in a category of its own, so without this check it would end up as Other.
  if (ec == boost::asio::error::eof) return early_eof().with_system_code(ec);
  if (ec == boost::asio::error::operation_aborted)
    return Error(IoErrorKind::Interrupted, "operation aborted").with_system_code(ec);
  IoErrorKind kind = IoErrorKind::Other;
  // Other categories reuse the same numbers: the resolver's HOST_NOT_FOUND is 1, which is EPERM on
  // Linux and would read as PermissionDenied.
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
    kind = kind_of_errno(ec.value());
  return Error(kind, ec.message()).with_system_code(ec);
}

Error io_error_from(std::error_code ec) {
  IoErrorKind kind = IoErrorKind::Other;
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    kind = kind_of_errno(ec.value());
  return Error(kind, ec.message()).with_system_code(ec);
}

}  // namespace kelvra
