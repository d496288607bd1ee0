// The one trust store of every TLS client of the process: the embedded public
// roots plus the extra anchors named by the setting KELVRA_EXTRA_CA_FILE.
#pragma once

#include <openssl/x509.h>

#include "core/common/error.hpp"

namespace kelvra::tls {

// The shared store, built on first use and kept for the life of the process. The
// store is read only after it is built; callers that keep it take a reference
// (X509_STORE_up_ref / SSL_CTX_set1_cert_store). A failure (an unreadable or empty
// extra anchor file) is kept too and returned to every caller.
Result<X509_STORE*> shared_trust_store();

// Builds a store from the given PEM texts; each must hold at least one certificate.
// `source` names the text in errors.
Status add_pem_certificates(X509_STORE* store, std::string_view pem, std::string_view source);

}  // namespace kelvra::tls
