/*
 * Turns raw line figures into the text, colours and rich text that the connection screens show.
 * The functions keep no state and call one another: bandwidthDelayHtml combines bandwidthMegabits,
 * delayBand and delayBandColour, and roundedGigabytes clamps through shownRemainingTraffic.
 * Because the band and its colour are separate steps, the limits sit in delayBand alone.
 */
#include "ui/connection/common/line_display.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/foundation/style/colors.hpp"

#include <cmath>
#include <initializer_list>

namespace kelvra::ui {

namespace {

constexpr QColor kGreen = colors::success;
constexpr QColor kYellow = colors::warning;
constexpr QColor kRed = colors::danger;

// The parts are decoded as UTF-8 because some are Chinese. Matching is case-sensitive: "GPT" and
// "gpt" are both listed for that reason, and "Gpt" matches neither.
bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
  for (const char* part : parts)
    if (text.contains(QString::fromUtf8(part), Qt::CaseSensitive)) return true;
  return false;
}

QString span(const QString& text, const QColor& colour) {
  // The text is escaped before it enters the markup. Both values go into one arg call, which fills
  // the places in a single pass, so a "%1" inside the text is not replaced.
  return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(colour.name(), text.toHtmlEscaped());
}

}  // namespace

DelayBand delayBand(qint64 delay) {
  // The order matters: zero and negative values are taken out first, otherwise they would pass the
  // next test and count as Good.
  if (delay < 1) return DelayBand::Timeout;
  if (delay <= 350) return DelayBand::Good;
  if (delay <= 1000) return DelayBand::Slow;
  return DelayBand::Bad;
}

QColor delayBandColour(DelayBand band) {
  switch (band) {
    case DelayBand::Good: return kGreen;
    case DelayBand::Slow: return kYellow;
    case DelayBand::Bad:
    case DelayBand::Timeout: break;
  }
  // Bad and Timeout share red; the text, not the colour, tells them apart.
  return kRed;
}

// A feature that matches several tests gets the colour of the earliest, so "udp tunnel" is
// coloured as a tunnel, not as udp. Moving a line can therefore change existing chips.
QColor featureChipColour(const QString& feature) {
  if (containsAny(feature, {"ipv6"})) return {73, 242, 174};                   // one-off colour
  if (containsAny(feature, {"道", "tunnel"})) return {133, 181, 233};          // one-off colour
  if (containsAny(feature, {"GPT", "gpt"})) return {54, 132, 79};              // one-off colour
  if (containsAny(feature, {"netflix", "spotify"})) return {223, 243, 177};    // one-off colour
  if (containsAny(feature, {"udp", "game", "steam"})) return {240, 118, 131};  // one-off colour
  if (containsAny(feature, {"移动"})) return {241, 229, 132};                  // one-off colour
  if (containsAny(feature, {"联通"})) return {183, 237, 135};                  // one-off colour
  if (containsAny(feature, {"电信"})) return {168, 165, 139};                  // one-off colour
  return {158, 158, 158};                                                      // one-off colour
}

// Integer division: 10240 gives 10, 1536 gives 1, and anything from 0 to 1023 gives 0.
qint64 bandwidthMegabits(qint64 bandwidth) { return bandwidth / 1024; }

qint64 shownRemainingTraffic(qint64 kib) { return kib < 0 ? 0 : kib; }

qint64 roundedGigabytes(qint64 kib) {
  // The divisor is 1024 * 1000, not 1024 * 1024. So 1,536,000 KiB is 1.5 and shows as 2, while
  // 1,535,999 shows as 1; a negative balance is clamped to 0 first.
  return static_cast<qint64>(std::llround(static_cast<double>(shownRemainingTraffic(kib)) / 1024000.0));
}

QString formatRunTime(qint64 seconds) {
  // A negative duration would yield negative remainders below, so it is shown as 00:00:00.
  if (seconds < 0) seconds = 0;
  const qint64 days = seconds / 86400;
  // Whole hours are taken modulo 24 because full days are written separately: 93784 seconds are 26
  // hours, so 1 day and 2 hours, and the result is "1-02:03:04".
  const qint64 hours = (seconds / 3600) % 24;
  const qint64 minutes = (seconds % 3600) / 60;
  const qint64 secs = seconds % 60;
  const QString clock = QStringLiteral("%1:%2:%3")
                            .arg(hours, 2, 10, QLatin1Char('0'))
                            .arg(minutes, 2, 10, QLatin1Char('0'))
                            .arg(secs, 2, 10, QLatin1Char('0'));
  return days > 0 ? QStringLiteral("%1-%2").arg(days).arg(clock) : clock;
}

QColor daysLeftColour(qint64 days) {
  // Zero and negative days, a line already expired, are red too.
  if (days < 7) return kRed;
  if (days < 14) return kYellow;
  return kGreen;
}

QString bandwidthDelayHtml(qint64 bandwidth, std::optional<qint64> delay) {
  // Escaping comes before the blanks are replaced; the other way round the "&" of "&nbsp;" would
  // itself be escaped and show as text. The fixed blanks keep the run on one line and keep its
  // trailing gap, which rich text could otherwise drop.
  QString html = (connection_texts::bandwidth.text() + QStringLiteral(":%1M ").arg(bandwidthMegabits(bandwidth)))
                     .toHtmlEscaped()
                     .replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
  // No stored delay ends the text after the bandwidth, whereas a stored 0 is a result and goes on
  // to show the timeout text.
  if (!delay) return html;
  html += (connection_texts::delay.text() + QStringLiteral(" : "))
              .toHtmlEscaped()
              .replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
  const DelayBand band = delayBand(*delay);
  // The timeout text replaces both the number and the "ms" unit. Its blank is made fixed by
  // looking for "> ", which matches just behind the opening tag; replacing every blank would also
  // break the one between "span" and "style".
  if (band == DelayBand::Timeout)
    return html + span(QStringLiteral(" ") + connection_texts::timeout.text(), delayBandColour(band))
                      .replace(QStringLiteral("> "), QStringLiteral(">&nbsp;"));
  // With bandwidth 10240 and delay 120 the English text reads "Bandwidth:10M Delay : 120 ms", with
  // just the 120 coloured.
  return html + span(QString::number(*delay), delayBandColour(band)) + QStringLiteral("&nbsp;ms");
}

}  // namespace kelvra::ui
