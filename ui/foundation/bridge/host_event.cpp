/*
 * Turns one event text into a list of typed items. The text is cut at each "|", the leading word
 * of a part picks its parser, and unknown or malformed parts are skipped without affecting the
 * rest. "Started|Flow rx:12,tx:34" thus gives two items, in that order. The parsers work on views
 * into the text and share the same helpers for cutting out fields and reading numbers.
 */
#include "ui/foundation/bridge/host_event.hpp"

#include <limits>
#include <optional>

namespace kelvra::ui {

namespace {

// The separator after "Alived" is one character of the host's choosing.
constexpr qsizetype kAlivedNumberStart = 7;

// The text between the end of `first` and the start of `second`, with the one
// separating character before `second` left out, and the text after `second`.
struct MarkedFields {
  QStringView between;
  QStringView after;
};

// In "Flow rx:12,tx:34" the markers stand at 5 and 11, so between covers 8 up to 10, "12", and
// after is "34". Markers in reverse order, or with no separator as in "rx:tx:5", give nothing.
std::optional<MarkedFields> markedFields(QStringView item, QStringView first, QStringView second) {
  const qsizetype a = item.indexOf(first);
  const qsizetype d = item.indexOf(second);
  if (a < 0 || d < 0) return std::nullopt;
  const qsizetype start = a + first.size();
  const qsizetype end = d - 1;
  if (end < start) return std::nullopt;
  return MarkedFields{item.sliced(start, end - start), item.sliced(d + second.size())};
}

std::optional<HostEventItem> parseFlow(QStringView item) {
  auto fields = markedFields(item, u"rx:", u"tx:");
  if (!fields) return std::nullopt;
  auto rx = parseEventInteger(fields->between);
  auto tx = parseEventInteger(fields->after);
  if (!rx || !tx) return std::nullopt;
  return FlowItem{*rx, *tx};
}

std::optional<HostEventItem> parsePing(QStringView item) {
  auto fields = markedFields(item, u"tag:", u"delay:");
  if (!fields) return std::nullopt;
  auto delay = parseEventInteger(fields->after);
  if (!delay) return std::nullopt;
  // The tag is copied out of the view, so the item does not depend on the event text; unlike the
  // numbers, it may be empty.
  return PingItem{fields->between.trimmed().toString(), *delay};
}

std::optional<HostEventItem> parseSync(QStringView item) {
  // "flow:" first occurs at the flow field, which stands before "pflow:".
  auto fields = markedFields(item, u"flow:", u"pflow:");
  // With the fields reversed, "flow:" is found inside "pflow:", start passes end and the item is
  // dropped.
  if (!fields) return std::nullopt;
  auto flow = parseEventInteger(fields->between);
  auto pflow = parseEventInteger(fields->after);
  if (!flow || !pflow) return std::nullopt;
  return SyncItem{*flow, *pflow};
}

std::optional<HostEventItem> parseAlived(QStringView item) {
  // Keeps the slice within the text: "Alived" and "Alived:" give nothing, "Alived:42" gives 42.
  if (item.size() <= kAlivedNumberStart) return std::nullopt;
  auto seconds = parseEventInteger(item.sliced(kAlivedNumberStart));
  if (!seconds) return std::nullopt;
  return AlivedItem{*seconds};
}

std::optional<HostEventItem> parseItem(QStringView item) {
  if (item.startsWith(u"Started")) return StartedItem{};
  if (item.startsWith(u"Alived")) return parseAlived(item);
  if (item.startsWith(u"Terminal")) return TerminalItem{};
  if (item.startsWith(u"Sync")) return parseSync(item);
  if (item.startsWith(u"Flow")) return parseFlow(item);
  if (item.startsWith(u"Ping")) return parsePing(item);
  return std::nullopt;
}

}  // namespace

std::optional<qint64> parseEventInteger(QStringView text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate towards the negative side, which holds the larger magnitude.
  qint64 value = 0;
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    const int digit = c - u'0';
    // Division truncates toward zero, which makes this limit exact: after 922337203685477580 a
    // digit 8 still fits and a 9 does not.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 is accepted only with a
    // minus sign.
    if (value == kMin) return std::nullopt;
    return -value;
  }
  return value;
}

QList<HostEventItem> parseHostEvent(const QString& text) {
  QList<HostEventItem> items;
  for (QStringView item : QStringView(text).split(u'|')) {
    if (auto parsed = parseItem(item)) items.append(std::move(*parsed));
  }
  return items;
}

}  // namespace kelvra::ui
