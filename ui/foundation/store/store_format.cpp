/*
 * Turns raw store numbers and ISO dates into display text, and sorts package periods into groups.
 * The functions keep no state and use integer arithmetic throughout, so no floating-point error
 * reaches a price. Traffic and whole amounts are truncated, while months and monthly prices are
 * rounded by one shared helper. Only the date function depends on the machine, through its time
 * zone.
 */
#include "ui/foundation/store/store_format.hpp"

#include <QDate>
#include <QDateTime>

#include <cstdlib>

namespace kelvra::ui {

namespace {
// Both count KiB, and one G is 1,000 M here, not 1,024: 1,023,999 gives "999M" and 1,024,000 gives
// "1G".
constexpr qint64 kGiB = 1024000;
constexpr qint64 kMiB = 1024;

// a / b rounded to the nearest integer, halves away from zero (b > 0).
qint64 roundedQuotient(qint64 a, qint64 b) {
  // C++ division truncates toward zero and the remainder takes the sign of `a`, hence the absolute
  // value below. For -45 / 30, q is -1 and r is -15; twice 15 reaches 30, so the result is -2.
  const qint64 q = a / b;
  const qint64 r = a % b;
  // The direction comes from `a`, not `q`, because `q` can be 0 for a negative amount: -20 / 30
  // has q 0 and must become -1.
  if (2 * std::llabs(r) >= b) return a < 0 ? q - 1 : q + 1;
  return q;
}
}  // namespace

QString trafficText(qint64 kib) {
  const qint64 g = kib / kGiB;
  if (g != 0) return QString::number(g) + QLatin1Char('G');
  return QString::number(kib / kMiB) + QLatin1Char('M');
}

QString vipTrafficText(qint64 kib) { return QString::number(kib / kGiB) + QLatin1Char('G'); }

QString moneyText(qint64 hundredths) {
  // The sign is taken off first, since -5 / 100 is 0 and would lose it; this way -5 gives "-0.05".
  const QString sign = hundredths < 0 ? QStringLiteral("-") : QString();
  const qint64 a = std::llabs(hundredths);
  return sign + QString::number(a / 100) + QLatin1Char('.') +
         QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

// 45 days give 2 months and 365 give 12. Fewer than 15 days give 0, which monthlyPriceText
// accepts.
qint64 packageMonths(qint64 periodDays) { return roundedQuotient(periodDays, 30); }

// The monthly price is a whole number: the price rounded to whole units, then divided
// by the months and rounded again (halves away from zero both times).
QString monthlyPriceText(qint64 hundredths, qint64 months) {
  // Rounding twice can differ from rounding once: 250 over 2 months becomes 3 units, then 2,
  // although 1.25 would round to 1.
  const qint64 units = roundedQuotient(hundredths, 100);
  // With no positive month count the whole price is shown, which also keeps the divisor above zero
  // as roundedQuotient requires.
  return QString::number(months <= 0 ? units : roundedQuotient(units, months));
}

QString shortMoneyText(qint64 hundredths) {
  const QString sign = hundredths < 0 ? QStringLiteral("-") : QString();
  const qint64 a = std::llabs(hundredths);
  // Only a trailing zero is dropped. 1250 has 50 cents and gives "12.5", while 1905 has 5 and must
  // keep its leading zero as "19.05", or it would read as 19.5.
  const qint64 cents = a % 100;
  const QString fraction =
      cents % 10 == 0 ? QString::number(cents / 10) : QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
  return sign + QString::number(a / 100) + QLatin1Char('.') + fraction;
}

// Cuts toward zero, so -199 gives "-1" and -50 gives "0".
QString wholeMoneyText(qint64 hundredths) { return QString::number(hundredths / 100); }

std::optional<QString> localDateText(const QString& iso) {
  QDate date;
  const QDateTime moment = QDateTime::fromString(iso, Qt::ISODateWithMs);
  if (moment.isValid()) {
    // A time without an offset is already local and its date is used as is. One with "Z" or an
    // offset is converted first, which can change the day: "2025-03-07T20:00:00Z" is 2025-3-8 at
    // UTC+8.
    date = moment.timeSpec() == Qt::LocalTime ? moment.date() : moment.toLocalTime().date();
  } else {
    date = QDate::fromString(iso, Qt::ISODate);
  }
  if (!date.isValid()) return std::nullopt;
  return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

// Joined as text without separator or padding: 12 and 345 give "12345".
QString orderNumberText(qint64 uid, qint64 id) { return QString::number(uid) + QString::number(id); }

// The tests run upwards, and the second relies on the first having taken everything up to 32. Zero
// and negative periods therefore land in Month, and a 365-day package in Year.
VipGroup vipGroupOf(qint64 periodDays) {
  if (periodDays <= 32) return VipGroup::Month;
  if (periodDays <= 360) return VipGroup::Quarter;
  return VipGroup::Year;
}

}  // namespace kelvra::ui
