/*
 * Picks the interface language, returns texts in it and collects the registered tables.
 * appLanguage settles the choice on first use and keeps it until setAppLanguage replaces it, so a
 * later change of KELVRA_LANG does not reach it.
 */
#include "ui/foundation/common/localized_text.hpp"

#include <QLocale>

#include <cstdlib>
#include <optional>

namespace kelvra::ui {
namespace {

std::optional<Language>& chosenLanguage() {
  static std::optional<Language> chosen;
  return chosen;
}

// The local static is built on the first call, so static initializers in other files can register
// tables in whatever order they run.
std::vector<TextTable>& tables() {
  static std::vector<TextTable> all;
  return all;
}

}  // namespace

Language languageFromEnvironment() {
  // Case and outer spaces are ignored: " ZH " means Chinese, while "fr" or an unset value falls
  // through to the system locale.
  const QByteArray wanted = qgetenv("KELVRA_LANG").trimmed().toLower();
  if (wanted == "zh") return Language::Chinese;
  if (wanted == "en") return Language::English;
  return QLocale::system().language() == QLocale::Chinese ? Language::Chinese : Language::English;
}

Language appLanguage() {
  auto& chosen = chosenLanguage();
  if (!chosen) chosen = languageFromEnvironment();
  return *chosen;
}

void setAppLanguage(Language language) { chosenLanguage() = language; }

QString languageCode(Language language) {
  return language == Language::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

QString LocalText::in(Language language) const {
  const std::string_view form = language == Language::Chinese ? zh : en;
  return QString::fromUtf8(form.data(), static_cast<qsizetype>(form.size()));
}

const std::vector<TextTable>& textTables() { return tables(); }

void registerTextTable(TextTable table) { tables().push_back(table); }

}  // namespace kelvra::ui
