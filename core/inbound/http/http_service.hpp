// What every connection of one HTTP-serving listener shares.
#pragma once

#include <memory>

#include "core/inbound/http/http_client.hpp"
#include "core/proxy/target_connector.hpp"

namespace kelvra::http {

struct HttpService {
  std::shared_ptr<proxy::TargetConnector> connector;
  std::shared_ptr<HttpClient> client;  // the listener's upstream connection pool
};

// A service with an empty pool.
std::shared_ptr<HttpService> new_http_service(std::shared_ptr<proxy::TargetConnector> connector);

}  // namespace kelvra::http
