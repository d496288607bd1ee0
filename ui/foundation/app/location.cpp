/*
 * Splits a location text into a path and decoded query pairs, and joins them again with encoding,
 * so that build and parse undo each other.
 */
#include "ui/foundation/app/location.hpp"

#include <QUrl>

namespace kelvra::ui {
namespace {

// Every byte outside the unreserved set is escaped, "+" included, so a base64 text
// survives the round trip unchanged.
QString encodeComponent(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// Leaves a "+" as it is rather than turning it into a space.
QString decodeComponent(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

}  // namespace

Location Location::parse(const QString& text) {
  Location location;
  const qsizetype mark = text.indexOf(QLatin1Char('?'));
  location.path = mark < 0 ? text : text.left(mark);
  if (mark < 0) return location;
  for (const QString& pair : text.mid(mark + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    // Splits at the first "=": "a=b=c" gives key "a" and value "b=c", and "a" alone gives an empty
    // value.
    const qsizetype equals = pair.indexOf(QLatin1Char('='));
    const QString key = equals < 0 ? pair : pair.left(equals);
    const QString value = equals < 0 ? QString() : pair.mid(equals + 1);
    // Decoded only after splitting, so an escaped "%26" inside a value does not end the pair.
    location.query.append({decodeComponent(key), decodeComponent(value)});
  }
  return location;
}

QString Location::build(const QString& path, const QList<QPair<QString, QString>>& query) {
  QString text = path;
  for (qsizetype i = 0; i < query.size(); ++i) {
    text += i == 0 ? QLatin1Char('?') : QLatin1Char('&');
    text += encodeComponent(query[i].first) + QLatin1Char('=') + encodeComponent(query[i].second);
  }
  return text;
}

std::optional<QString> Location::value(const QString& key) const {
  // With duplicate keys the first one wins; the later ones stay in the list.
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

}  // namespace kelvra::ui
