// The public web PKI root certificates, embedded at build time from Debian's
// ca-certificates bundle.
#pragma once

#include <string_view>

namespace kelvra::tls {

// The roots as one PEM text (a sequence of CERTIFICATE blocks).
std::string_view public_roots_pem();

}  // namespace kelvra::tls
