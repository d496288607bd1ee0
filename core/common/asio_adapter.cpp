/*
 * Maps the engine's errors onto Boost error codes: a system code the error carries passes through
 * as it is, otherwise the error's kind picks one.
 */
#include "core/common/asio_adapter.hpp"

namespace kelvra {

boost::system::error_code to_error_code(const Error& error) {
  if (auto ec = error.system_code()) return ec;
  if (error.is(IoErrorKind::UnexpectedEof)) return boost::asio::error::eof;
  if (error.is(IoErrorKind::TimedOut)) return boost::asio::error::timed_out;
  if (error.is(IoErrorKind::ConnectionRefused)) return boost::asio::error::connection_refused;
  if (error.is(IoErrorKind::ConnectionReset)) return boost::asio::error::connection_reset;
  if (error.is(IoErrorKind::Interrupted)) return boost::asio::error::operation_aborted;
  if (error.is(IoErrorKind::NotConnected)) return boost::asio::error::not_connected;
  // An error that matches none of the kinds above must still read as a failure.
  return boost::asio::error::fault;
}

}  // namespace kelvra
