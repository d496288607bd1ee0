/*
 * Joins the body cipher to JSON and to QString: outgoing values are serialized and then encrypted,
 * incoming ones decrypted and then parsed. Text crosses into the cipher as UTF-8.
 */
#include "ui/foundation/api/body_crypto.hpp"

#include <QString>

#include "core/account/body_cipher.hpp"
#include "ui/foundation/api/json_text.hpp"

namespace kelvra::ui {

QByteArray encryptBody(const nlohmann::ordered_json& body) {
  return QByteArray::fromStdString(account::encrypt_text(body.dump()));
}

std::expected<nlohmann::json, KException> decryptAnswer(const QByteArray& body) {
  // The size is passed explicitly, so a zero byte in the body does not cut it short.
  auto plain = account::decrypt_text(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
  if (!plain) return std::unexpected(KException::netErr);
  auto json = parseJsonText(*plain);
  if (!json) return std::unexpected(KException::netErr);
  return std::move(*json);
}

QString encryptText(const QString& text) { return QString::fromStdString(account::encrypt_text(text.toStdString())); }

std::optional<QString> decryptText(const QString& cipherText) {
  auto plain = account::decrypt_text(cipherText.toStdString());
  // Keeps a failed decryption distinct from a text that decrypts to an empty string.
  if (!plain) return std::nullopt;
  return QString::fromStdString(*plain);
}

}  // namespace kelvra::ui
