// Country names and flag images of lines.
#pragma once

#include <QPixmap>
#include <QString>

#include <span>
#include <string_view>

namespace kelvra::ui {

struct CountryName {
  std::string_view code;  // lower case
  std::string_view zh;
  std::string_view en;
};

// The 49 named countries and regions, in table order.
std::span<const CountryName> countryNames();
// The 30 codes that have a flag image, in order.
std::span<const std::string_view> flagCodes();

// The name in the app's language; "Unknown" / "未知" for a code not in the table.
QString countryDisplayName(const QString& code);
// "assets/images/country/<code>.svg" for a code with a flag, else the default flag.
QString countryFlagAsset(const QString& code);
// The flag drawn at `size`: the flag image, or for a code without one a badge with the
// code in capitals (an empty code gives the default flag).
QPixmap countryFlag(const QString& code, QSize size);

}  // namespace kelvra::ui
