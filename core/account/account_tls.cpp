/*
 * Builds the TLS client context for account requests: make_account_tls_context collects the extra
 * CA files that are configured, and make_verifying_client_context loads them beside the system's
 * anchors, with peer verification on and TLS 1.2 as the oldest version.
 */
#include "core/account/account_tls.hpp"

#include "platform/settings.hpp"

namespace kelvra::account {

namespace ssl = boost::asio::ssl;

Result<std::shared_ptr<ssl::context>> make_verifying_client_context(const std::vector<std::string>& extra_ca_files) {
  try {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    context->set_default_verify_paths();
    // One unreadable file throws and fails the whole context, rather than leaving an anchor out
    // unnoticed.
    for (const auto& file : extra_ca_files) context->load_verify_file(file);
    context->set_verify_mode(ssl::verify_peer);
    return context;
  } catch (const boost::system::system_error& e) {
    return fail(io_error_from(e.code()));
  }
}

Result<std::shared_ptr<ssl::context>> make_account_tls_context() {
  std::vector<std::string> files;
  for (auto name : {"KELVRA_EXTRA_CA_FILE", "KELVRA_ACCOUNT_CA_FILE"})
    if (auto file = platform::setting(name)) files.push_back(*file);
  return make_verifying_client_context(files);
}

}  // namespace kelvra::account
