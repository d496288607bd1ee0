/*
 * Loads the embedded roots, and an extra PEM file if one is set, into a single X509_STORE that is
 * then handed to all callers. build_trust_store adds its sources one by one and gives up at the
 * first that fails.
 */
#include "core/tls/trust_store.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include <openssl/pem.h>

#include "core/tls/openssl_ptr.hpp"
#include "core/tls/public_roots.hpp"
#include "core/tls/tls_error.hpp"
#include "platform/settings.hpp"

namespace kelvra::tls {

Status add_pem_certificates(X509_STORE* store, std::string_view pem, std::string_view source) {
  // The BIO reads pem in place without copying it, so pem has to outlive it.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return fail(tls_error(TlsErrorKind::TrustStore, "out of memory"));
  int added = 0;
  while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
    // A certificate already present (the same root twice) is not an error.
    if (X509_STORE_add_cert(store, cert.get()) == 1) ++added;
  }
  ERR_clear_error();  // the loop ends on "no start line"
  if (added == 0)
    return fail(tls_error(TlsErrorKind::TrustStore, std::string("no certificate in ") + std::string(source)));
  return {};
}

namespace {

Result<X509_STORE*> build_trust_store() {
  X509StorePtr store(X509_STORE_new());
  if (!store) return fail(tls_error(TlsErrorKind::TrustStore, "out of memory"));
  if (auto s = add_pem_certificates(store.get(), public_roots_pem(), "public roots"); !s)
    return fail(std::move(s.error()));
  // Read during the one build, so a later change of the setting has no effect in this process.
  if (auto path = platform::setting("KELVRA_EXTRA_CA_FILE")) {
    std::ifstream in(*path, std::ios::binary);
    if (!in) return fail(tls_error(TlsErrorKind::TrustStore, "cannot read KELVRA_EXTRA_CA_FILE " + *path));
    std::stringstream text;
    text << in.rdbuf();
    if (auto s = add_pem_certificates(store.get(), text.str(), *path); !s) return fail(std::move(s.error()));
  }
  // Ownership leaves the smart pointer here; the earlier returns free the store.
  return store.release();
}

}  // namespace

Result<X509_STORE*> shared_trust_store() {
  static const Result<X509_STORE*> store = build_trust_store();  // thread-safe first use
  // Callers get a copy of the Result with the same pointer and no reference of their own.
  return store;
}

}  // namespace kelvra::tls
