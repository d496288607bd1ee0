// How the connection screens write line figures: delay bands, feature-chip colours,
// bandwidth, remaining traffic, run time and days left. Pure functions.
#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace kelvra::ui {

enum class DelayBand { Good, Slow, Bad, Timeout };

// 1..350 Good, 351..1000 Slow, above 1000 Bad, below 1 Timeout (a failed test).
DelayBand delayBand(qint64 delay);
QColor delayBandColour(DelayBand band);

// The colour of a feature chip: the first case-sensitive substring test that holds.
QColor featureChipColour(const QString& feature);

// Megabits shown for a bandwidth in kilobits: the quotient by 1024, fraction dropped.
qint64 bandwidthMegabits(qint64 bandwidth);

// The remaining traffic in KiB shown (0 when negative), and its gigabytes rounded half
// away from zero (K / 1,024,000).
qint64 shownRemainingTraffic(qint64 kib);
qint64 roundedGigabytes(qint64 kib);

// HH:MM:SS below a day, else "<days>-HH:MM:SS".
QString formatRunTime(qint64 seconds);

// The colour of a special line's days left: below 7 red, 7..13 yellow, else green.
QColor daysLeftColour(qint64 days);

// Rich text of one "Bandwidth:<M>M " run, followed by the delay when one is stored.
// Only numbers and the interface's own texts go into it.
QString bandwidthDelayHtml(qint64 bandwidth, std::optional<qint64> delay);

}  // namespace kelvra::ui
