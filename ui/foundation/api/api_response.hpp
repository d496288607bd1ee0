// The account service's envelope {"code", "msg", "data"} and how it is read. Codes up to
// 999 carry their data (callers switch on the code); higher codes carry only a message.
#pragma once

#include <QString>

#include <expected>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "ui/foundation/api/json_fields.hpp"
#include "ui/foundation/api/k_exception.hpp"

namespace kelvra::ui {

template <class T>
struct ApiResponse {
  qint64 code = 0;
  std::optional<QString> msg;
  std::optional<T> data;
};

template <class T>
using ApiResult = std::expected<ApiResponse<T>, KException>;
template <class T>
using ApiHandler = std::function<void(ApiResult<T>)>;

// Codes above this carry no data.
inline constexpr qint64 kLastDataCode = 999;

// The envelope's msg when it is a text; nothing otherwise.
std::optional<QString> envelopeMessage(const nlohmann::json& envelope);

// Reads an envelope: unknownErr when it is not an object or its "code" is missing or not
// an integer; for code > 999 {code, msg, no data}; otherwise {code, "success", data read
// by `reader`} or the reader's failure.
template <class T>
ApiResult<T> parseEnvelope(const nlohmann::json& envelope, const DataReader<T>& reader) {
  if (!envelope.is_object() || !envelope.contains("code")) return std::unexpected(KException::unknownErr);
  auto code = readInteger(envelope["code"]);
  if (!code) return std::unexpected(code.error());
  ApiResponse<T> response;
  response.code = *code;
  response.msg = envelopeMessage(envelope);
  if (*code > kLastDataCode) return response;
  static const nlohmann::json none;
  auto data = reader(envelope.contains("data") ? envelope["data"] : none);
  if (!data) return std::unexpected(data.error());
  response.msg = QStringLiteral("success");
  response.data = std::move(*data);
  return response;
}

// The envelope as JSON text, keys in the order code, msg, data.
template <class T>
std::string envelopeJson(const ApiResponse<T>& response, const std::function<nlohmann::ordered_json(const T&)>& write) {
  nlohmann::ordered_json out;
  out["code"] = response.code;
  out["msg"] = response.msg ? nlohmann::ordered_json(response.msg->toStdString()) : nlohmann::ordered_json();
  out["data"] = response.data ? write(*response.data) : nlohmann::ordered_json();
  return out.dump();
}

}  // namespace kelvra::ui

namespace kelvra::ui {

// The answer of calls whose data is ignored.
struct EmptyResult {
  static ReadResult<EmptyResult> read(const nlohmann::json&) { return EmptyResult{}; }
};

}  // namespace kelvra::ui
