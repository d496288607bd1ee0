/*
 * Carries one request from JSON body to parsed answer: exchange_sealed serialises and encrypts the
 * body, posts it, and passes the body of a 2xx answer to read_envelope, which decrypts it and
 * checks the JSON. Failures on the way become report errors. The envelope's own code is only
 * range-checked, so callers judge an answer by the shape of its data and turn a bad one into
 * unusable_data.
 */
#include "core/account/account_exchange.hpp"

#include "core/account/body_cipher.hpp"
#include "core/account/http_reason.hpp"
#include "core/account/report_error.hpp"

namespace kelvra::account {

Result<Envelope> read_envelope(std::string_view cipher_text) {
  auto plain = decrypt_text(cipher_text);
  if (!plain) return fail(report_error(ReportErrorKind::Decode));
  auto document = nlohmann::json::parse(*plain, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return fail(report_error(ReportErrorKind::Json));
  const auto code = document.find("code");
  if (code == document.end() || !code->is_number_integer()) return fail(report_error(ReportErrorKind::Json));
  Envelope envelope;
  // The JSON parser stores non-negative integers as unsigned, so 18446744073709551615 read as a
  // signed 64-bit value would turn into -1 and pass the range check below; each kind gets its own
  // check.
  if (code->is_number_unsigned()) {
    if (code->get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX))
      return fail(report_error(ReportErrorKind::Json));
    envelope.code = static_cast<std::int32_t>(code->get<std::uint64_t>());
  } else {
    const auto value = code->get<std::int64_t>();
    if (value < INT32_MIN || value > INT32_MAX) return fail(report_error(ReportErrorKind::Json));
    envelope.code = static_cast<std::int32_t>(value);
  }
  if (auto data = document.find("data"); data != document.end()) envelope.data = std::move(*data);
  return envelope;
}

Error unusable_data(const Envelope& envelope) {
  return report_error(ReportErrorKind::ResponseStatus, std::to_string(envelope.code));
}

boost::asio::awaitable<Result<Envelope>> exchange_sealed(const HttpsClient& client, std::string url,
                                                         const nlohmann::ordered_json& body,
                                                         std::chrono::milliseconds time_limit) {
  // Text that is not valid UTF-8 gets replacement characters here; the default handler would throw
  // instead.
  const auto text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto posting = client.post(std::move(url), encrypt_text(text), time_limit);
  auto answer = co_await std::move(posting);
  if (!answer) {
    if (answer.error().is(HttpsErrorKind::Body)) co_return fail(report_error(ReportErrorKind::Body));
    co_return fail(report_error(ReportErrorKind::Network, answer.error().text()));
  }
  if (answer->status < 200 || answer->status > 299) {
    const auto reason = standard_reason(answer->status).value_or("<unknown status code>");
    co_return fail(
        report_error(ReportErrorKind::ResponseStatus, std::to_string(answer->status) + " " + std::string(reason)));
  }
  co_return read_envelope(answer->body);
}

}  // namespace kelvra::account
