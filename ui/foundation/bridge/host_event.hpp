// The service's event texts taken apart. One event text holds one or more items, each
// ending with "|"; an item is read by the first prefix it begins with (case-sensitive):
//
//   "Started"                       the engine runs
//   "Alived" + one separator + N    the host's own note: the connection has run N seconds
//   "Terminal"                      the engine stopped
//   "Sync id:U,flow:F,pflow:P"      the quota left after the last charge
//   "Flow id:I,rx:R,tx:T"           the engine's byte counters
//   "Ping tag:T,delay:D"            one line's latency (negative: the test failed)
//
// Anything else ("Connected", "CHANGE_LINE_...", "Tracking:...", the empty item after
// the last "|") is ignored. An item whose markers are missing or out of order, or whose
// numbers do not read as decimal integers, is dropped alone: the other items of the
// same text are still read.
#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace kelvra::ui {

struct StartedItem {
  friend bool operator==(const StartedItem&, const StartedItem&) = default;
};
struct AlivedItem {
  qint64 seconds = 0;
  friend bool operator==(const AlivedItem&, const AlivedItem&) = default;
};
struct TerminalItem {
  friend bool operator==(const TerminalItem&, const TerminalItem&) = default;
};
struct SyncItem {
  qint64 flow = 0;
  qint64 pflow = 0;
  friend bool operator==(const SyncItem&, const SyncItem&) = default;
};
struct FlowItem {
  qint64 rx = 0;
  qint64 tx = 0;
  friend bool operator==(const FlowItem&, const FlowItem&) = default;
};
struct PingItem {
  QString tag;
  qint64 delay = 0;
  friend bool operator==(const PingItem&, const PingItem&) = default;
};

using HostEventItem = std::variant<StartedItem, AlivedItem, TerminalItem, SyncItem, FlowItem, PingItem>;

// The items of one event text that mean something, in order.
QList<HostEventItem> parseHostEvent(const QString& text);

// A decimal integer with an optional sign and nothing around it.
std::optional<qint64> parseEventInteger(QStringView text);

}  // namespace kelvra::ui
