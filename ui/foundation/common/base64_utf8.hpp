// Route parameters: a text carried as standard base64 (with "+", "/" and "=" padding)
// of its UTF-8 bytes.
#pragma once

#include <QString>

#include <expected>

namespace kelvra::ui {

enum class RouteParamError { NotBase64, NotUtf8 };

QString base64Utf8(const QString& text);
// The text back: fails on anything that is not strict standard base64 or whose bytes
// are not valid UTF-8.
std::expected<QString, RouteParamError> decodeBase64Utf8(const QString& encoded);

}  // namespace kelvra::ui
