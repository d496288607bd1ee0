// The interface's two languages and its texts. Every text a user sees is a LocalText,
// a pair of an English and a Chinese form, declared in the text table of its area
// (see declare_texts.hpp); `text()` gives the form of the language in effect.
//
// The language follows the system locale (Chinese for a Chinese system, else English);
// the setting KELVRA_LANG=en|zh overrides it.
#pragma once

#include <QString>

#include <span>
#include <string_view>
#include <vector>

namespace kelvra::ui {

enum class Language { English, Chinese };

// The language in effect: set by setAppLanguage, else KELVRA_LANG, else the system locale.
Language appLanguage();
void setAppLanguage(Language language);
// The language the system locale and KELVRA_LANG ask for (ignores setAppLanguage).
Language languageFromEnvironment();
// "en" or "zh".
QString languageCode(Language language);

struct LocalText {
  std::string_view key;
  std::string_view en;
  std::string_view zh;

  QString in(Language language) const;
  QString text() const { return in(appLanguage()); }
};

// One area's table, as registered by declare_texts.hpp.
struct TextTable {
  std::string_view area;
  std::span<const LocalText* const> texts;
};

// Every registered table (all areas of the interface), in registration order.
const std::vector<TextTable>& textTables();
void registerTextTable(TextTable table);

}  // namespace kelvra::ui
