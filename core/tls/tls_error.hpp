// Failures of the TLS client layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/error.hpp"

namespace kelvra::tls {

enum class TlsErrorKind : std::uint8_t {
  TrustStore,     // the public roots or the extra anchors could not be loaded
  Config,         // the client settings could not be built
  BadServerName,  // the name is neither a DNS name nor an IP address
  Handshake,      // the handshake failed, certificate checks included
  Protocol,       // the peer broke the record or handshake rules
  OldVersion,     // the server chose TLS 1.2 where only TLS 1.3 goes on
  Alert,          // the peer sent a fatal alert
};

// An error of `kind` whose text is the kind's prefix followed by `detail`.
Error tls_error(TlsErrorKind kind, std::string_view detail);

}  // namespace kelvra::tls
