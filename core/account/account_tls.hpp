// The TLS client settings of the account reports: the peer's certificate chain and
// host name are always checked, against the system's trust anchors plus the extra
// anchors named by the settings KELVRA_EXTRA_CA_FILE and KELVRA_ACCOUNT_CA_FILE.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "core/common/error.hpp"

namespace kelvra::account {

// A verifying client context trusting the system roots and each PEM file given.
Result<std::shared_ptr<boost::asio::ssl::context>> make_verifying_client_context(
    const std::vector<std::string>& extra_ca_files);

// The context of the account reports, from the settings.
Result<std::shared_ptr<boost::asio::ssl::context>> make_account_tls_context();

}  // namespace kelvra::account
