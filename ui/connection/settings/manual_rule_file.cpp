/*
 * Both edits load the whole file as bytes, change that copy and hand it to writeFileAtomically, so
 * a failed read ends the edit before any write.
 */
#include "ui/connection/settings/manual_rule_file.hpp"

#include "ui/connection/settings/rule_input.hpp"
#include "ui/foundation/storage/local_files.hpp"

#include <QByteArrayList>
#include <QFile>

#include <optional>

namespace kelvra::ui {

namespace {
std::optional<QByteArray> readWhole(const QString& path) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  // readAll returns what it got even after an error; writing such a part back would drop the rest.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}
}  // namespace

bool appendRule(const QString& path, const QString& ruleLine) {
  auto bytes = readWhole(path);
  if (!bytes) return false;
  bytes->append('\n').append(ruleLine.toUtf8());
  return writeFileAtomically(path, *bytes).has_value();
}

bool deleteRule(const QString& path, const QString& ruleLine) {
  if (!isRuleLine(ruleLine)) return false;  // only listed rules are ever removed
  const auto bytes = readWhole(path);
  if (!bytes) return false;
  QByteArrayList lines = bytes->split('\n');
  const QByteArray wanted = ruleLine.toUtf8();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    // The list shows trimmed lines, so the match ignores outer blanks too.
    if (line.trimmed().startsWith('#') || line.trimmed() != wanted) continue;
    lines.removeAt(i);
    // Split and join use the same separator: "a\nb\n" without "a" becomes "b\n".
    return writeFileAtomically(path, lines.join('\n')).has_value();
  }
  return false;
}

}  // namespace kelvra::ui
