// One encrypted request to the account service and its answer envelope
// {"code", "msg", "data"}: the body is sealed with the body cipher, and so is the answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/account/https_client.hpp"
#include "core/common/error.hpp"

namespace kelvra::account {

struct Envelope {
  std::int32_t code = 0;
  nlohmann::json data;  // null when the answer has none
};

// Reads an answer body: decrypts it and parses the envelope. Errors are report errors
// ("decode", "json deserialize err").
Result<Envelope> read_envelope(std::string_view cipher_text);

// POSTs the sealed `body` to `url` and reads the envelope of the answer. Errors are
// report errors with the texts the reports show.
boost::asio::awaitable<Result<Envelope>> exchange_sealed(const HttpsClient& client, std::string url,
                                                         const nlohmann::ordered_json& body,
                                                         std::chrono::milliseconds time_limit);

// The error of an answer whose data is unusable: "response status:" + the code.
Error unusable_data(const Envelope& envelope);

}  // namespace kelvra::account
