// Event texts taken apart: each prefix, bad items dropped alone, several items in one text.
#include "ui/foundation/bridge/host_event.hpp"

#include <QTest>

using namespace kelvra::ui;

namespace {

// Turns the parsed items into one line of text, so a single compare checks their kinds, values,
// number and order. Parts are joined with "; ", and an empty list gives "", which is how rows that
// expect nothing are written. An item type without a branch here would add no part.
QString describe(const QList<HostEventItem>& items) {
  QStringList parts;
  for (const auto& item : items) {
    std::visit(
        [&](const auto& i) {
          using T = std::decay_t<decltype(i)>;
          // The lambda takes each item by const reference, so T is the decayed type. With if
          // constexpr the branches for other types are discarded, which lets a branch name members
          // such as seconds that the other items lack.
          if constexpr (std::is_same_v<T, StartedItem>) parts << "Started";
          if constexpr (std::is_same_v<T, AlivedItem>) parts << QString("Alived %1").arg(i.seconds);
          if constexpr (std::is_same_v<T, TerminalItem>) parts << "Terminal";
          // The id in Sync and Flow texts is not printed, so the rows say nothing about its value.
          if constexpr (std::is_same_v<T, SyncItem>) parts << QString("Sync %1/%2").arg(i.flow).arg(i.pflow);
          if constexpr (std::is_same_v<T, FlowItem>) parts << QString("Flow rx %1 tx %2").arg(i.rx).arg(i.tx);
          if constexpr (std::is_same_v<T, PingItem>) parts << QString("Ping [%1] %2").arg(i.tag).arg(i.delay);
        },
        item);
  }
  return parts.join("; ");
}

}  // namespace

class HostEventTest : public QObject {
  Q_OBJECT
 private slots:
  // Each row pairs one event text with the line describe should give for it. Where a bad item is
  // followed by a good one, the good one must survive.
  void items_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("started") << "Started|" << "Started";
    QTest::newRow("terminal") << "Terminal|" << "Terminal";
    QTest::newRow("alived") << "Alived:35|" << "Alived 35";
    QTest::newRow("alived any separator") << "Alived 7|" << "Alived 7";
    QTest::newRow("alived zero and negative are read") << "Alived:0|Alived:-3|" << "Alived 0; Alived -3";
    QTest::newRow("alived without number dropped alone") << "Alived|Started|" << "Started";
    // The whole field has to be a number: the leading 3 in "3x" does not count as a value.
    QTest::newRow("alived bad number dropped alone") << "Alived:3x|Terminal|" << "Terminal";
    QTest::newRow("flow") << "Flow id:7,rx:1500,tx:900|" << "Flow rx 1500 tx 900";
    QTest::newRow("flow then ping") << "Flow id:1,rx:10,tx:20|Ping tag:p_3,delay:-1|"
                                    << "Flow rx 10 tx 20; Ping [p_3] -1";
    // This is the largest signed 64-bit value. The next row adds one to it, which drops that Flow
    // item while the Started behind it is still read.
    QTest::newRow("flow largest counters") << "Flow id:1,rx:9223372036854775807,tx:0|"
                                           << "Flow rx 9223372036854775807 tx 0";
    QTest::newRow("flow counter too large") << "Flow id:1,rx:9223372036854775808,tx:0|Started|" << "Started";
    // Markers are expected in the order id, rx, tx; finding all three is not enough.
    QTest::newRow("flow markers swapped") << "Flow id:1,tx:2,rx:3|Terminal|" << "Terminal";
    QTest::newRow("flow marker missing") << "Flow id:1,rx:2|" << "";
    QTest::newRow("flow bad number") << "Flow id:1,rx:1 0,tx:2|" << "";
    QTest::newRow("ping") << "Ping tag:s_12,delay:345|" << "Ping [s_12] 345";
    // Spaces around the tag are removed, unlike spaces inside a counter, which make the item bad.
    QTest::newRow("ping tag trimmed") << "Ping tag: s_4 ,delay:80|" << "Ping [s_4] 80";
    QTest::newRow("ping unparsable link") << "Ping tag:s_1,delay:-2|" << "Ping [s_1] -2";
    QTest::newRow("ping without delay") << "Ping tag:s_1|Started|" << "Started";
    QTest::newRow("ping delay empty") << "Ping tag:s_1,delay:|" << "";
    QTest::newRow("sync") << "Sync id:7,flow:51200,pflow:0|" << "Sync 51200/0";
    // A leading plus is accepted and leaves no trace in the value, so "+6" prints as 6.
    QTest::newRow("sync negative") << "Sync id:7,flow:-5,pflow:+6|" << "Sync -5/6";
    QTest::newRow("sync without pflow") << "Sync id:7,flow:5|" << "";
    // Prefixes are matched with their case: "started" yields nothing although "Started" does.
    QTest::newRow("ignored texts") << "Connected|CHANGE_LINE_s_1|Tracking:{scope:1}|started|" << "";
    QTest::newRow("no final separator") << "Started" << "Started";
    QTest::newRow("empty text") << "" << "";
    QTest::newRow("several in order") << "Terminal|Started|Sync id:1,flow:2,pflow:3|Flow id:1,rx:4,tx:5|"
                                      << "Terminal; Started; Sync 2/3; Flow rx 4 tx 5";
  }
  void items() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(parseHostEvent(text)), expected);
  }

  void integers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << "42" << true << qint64(42);
    QTest::newRow("minus") << "-42" << true << qint64(-42);
    QTest::newRow("smallest") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
    // One below the smallest qint64. Failed rows carry 0 only to fill the column; it is not
    // compared.
    QTest::newRow("below smallest") << "-9223372036854775809" << false << qint64(0);
    QTest::newRow("sign alone") << "-" << false << qint64(0);
    QTest::newRow("space") << " 1" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("fraction") << "1.5" << false << qint64(0);
  }
  void integers() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    const auto parsed = parseEventInteger(text);
    QCOMPARE(parsed.has_value(), ok);
    // The compare above returns from the test on a mismatch, so parsed holds a value whenever ok
    // is true here.
    if (ok) QCOMPARE(*parsed, value);
  }
};

// No widget or font is used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(HostEventTest)
#include "host_event_test.moc"
