/*
 * Builds the error texts of the TLS layer by joining the kind's prefix and the detail with nothing
 * between them, as in "tls protocol err:bad record mac".
 */
#include "core/tls/tls_error.hpp"

namespace kelvra::tls {

namespace {
std::string_view prefix(TlsErrorKind kind) {
  switch (kind) {
    case TlsErrorKind::TrustStore: return "tls trust store err:";
    case TlsErrorKind::Config: return "tls client config err:";
    case TlsErrorKind::BadServerName: return "tls server name err:";
    case TlsErrorKind::Handshake: return "tls handshake err:";
    case TlsErrorKind::Protocol: return "tls protocol err:";
    case TlsErrorKind::OldVersion: return "tls version err:";
    case TlsErrorKind::Alert: return "tls alert:";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about a kind that has no case.
  return "tls err:";
}
}  // namespace

Error tls_error(TlsErrorKind kind, std::string_view detail) {
  std::string text(prefix(kind));
  text += detail;
  return Error(kind, std::move(text));
}

}  // namespace kelvra::tls
