// How the store writes amounts, dates and order numbers, and how it groups the VIP
// packages. Money is in hundredths of the currency unit, traffic in KiB.
#pragma once

#include <QString>

#include <optional>

namespace kelvra::ui {

// amount / 1,024,000 + "G", or when that is 0, amount / 1,024 + "M" (truncated).
QString trafficText(qint64 kib);
// amount / 1,024,000 + "G", truncated, never the "M" form (the VIP cards).
QString vipTrafficText(qint64 kib);
// money / 100 with exactly two digits after the point: 1999 -> "19.99", 5 -> "0.05".
QString moneyText(qint64 hundredths);
// A VIP package's months: period / 30, halves away from zero.
qint64 packageMonths(qint64 periodDays);
// The monthly price of a package of `months` months, a whole number (see the .cpp).
QString monthlyPriceText(qint64 hundredths, qint64 months);
// Hundredths as the shortest decimal with at least one digit after the point (2500 gives
// "25.0", 1250 "12.5", 1999 "19.99").
QString shortMoneyText(qint64 hundredths);
// Whole units, the hundredths cut off (1999 gives "19").
QString wholeMoneyText(qint64 hundredths);
// The local date of an ISO 8601 date or date-time ("2025-3-7"); none when it does not parse.
std::optional<QString> localDateText(const QString& iso);
// The decimal digits of uid followed by those of id.
QString orderNumberText(qint64 uid, qint64 id);

enum class VipGroup { Month, Quarter, Year };
// Up to 32 days: month; 33 to 360: quarter; above: year.
VipGroup vipGroupOf(qint64 periodDays);

}  // namespace kelvra::ui
