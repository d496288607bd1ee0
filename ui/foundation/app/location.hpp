// A location: a path, optionally followed by "?" and query parameters in the standard
// URI query encoding (each key and value percent-encoded, pairs joined by "&").
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace kelvra::ui {

struct Location {
  QString path;
  QList<QPair<QString, QString>> query;  // decoded, in order

  static Location parse(const QString& text);
  // `path` with the parameters encoded in their order.
  static QString build(const QString& path, const QList<QPair<QString, QString>>& query = {});
  std::optional<QString> value(const QString& key) const;
  QString toString() const { return build(path, query); }
};

}  // namespace kelvra::ui
