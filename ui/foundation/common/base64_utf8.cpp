/*
 * Turns text into base64 of its UTF-8 bytes and back, reporting which of the two decoding steps
 * failed.
 */
#include "ui/foundation/common/base64_utf8.hpp"

#include <QByteArray>
#include <QStringDecoder>

namespace kelvra::ui {

QString base64Utf8(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

std::expected<QString, RouteParamError> decodeBase64Utf8(const QString& encoded) {
  const auto bytes = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // The decoder accepts missing padding, so the length is checked too: "YQ==" gives "a", while
  // "YQ" is refused.
  if (!bytes || encoded.size() % 4 != 0) return std::unexpected(RouteParamError::NotBase64);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(*bytes);
  if (decoder.hasError()) return std::unexpected(RouteParamError::NotUtf8);
  return text;
}

}  // namespace kelvra::ui
