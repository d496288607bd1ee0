// The crypto step of every account request: the JSON body goes out as the body cipher's
// base64 text, and an answer body comes back as cipher text that is decrypted and parsed.
// The cipher is the service's own (core/account/body_cipher.hpp), under the body key
// setting KELVRA_BODY_KEY_FILE, so both deliverables agree byte for byte.
#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

#include <nlohmann/json.hpp>

#include "ui/foundation/api/k_exception.hpp"

namespace kelvra::ui {

QByteArray encryptBody(const nlohmann::ordered_json& body);

// The decrypted answer as JSON; netErr when it is not cipher text or not JSON (a failure
// of this step counts as a transport failure).
std::expected<nlohmann::json, KException> decryptAnswer(const QByteArray& body);

// The body cipher on texts, for values the interface keeps encrypted (hosts in the
// preferences, the environment document, the site-settings cache).
QString encryptText(const QString& text);
std::optional<QString> decryptText(const QString& cipherText);

}  // namespace kelvra::ui
