// The TLS client set-up of DNS over TLS and over HTTPS.
//
// The engine's shared TLS client settings (public roots plus KELVRA_EXTRA_CA_FILE,
// verification always on), and a client certificate only when both
// KELVRA_DNS_TLS_CLIENT_CERT_FILE (PEM chain) and KELVRA_DNS_TLS_CLIENT_KEY_FILE
// (PEM key in a file no one but its owner may read or write) are set.
#pragma once

#include <memory>

#include <boost/asio/ssl/context.hpp>

#include "core/common/error.hpp"

namespace kelvra::dns {

// Reads the settings now; a setting that names a missing, unreadable or too
// open file is an error, never a silent fall-back to fewer checks.
Result<std::shared_ptr<boost::asio::ssl::context>> make_dns_tls_context();

}  // namespace kelvra::dns
