// The figures of the connection screens: delay bands, run time, traffic rounding,
// bandwidth, days left and feature-chip colours.
#include "ui/connection/common/line_display.hpp"
#include "ui/foundation/common/localized_text.hpp"

#include <QTest>

using namespace kelvra::ui;

// Fixed inputs go straight into the display functions and the returned text, number or colour is
// compared exactly, so no window or app state is needed. Most cases sit on either side of a limit,
// which makes a shifted comparison show up at once. The texts are expected in English, which is
// set before the first test.
class LineDisplayTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { setAppLanguage(Language::English); }

  void delayColours_data() {
    QTest::addColumn<qint64>("delay");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("timeout");
    const QColor green(76, 175, 80), yellow(255, 235, 59), red(244, 67, 54);
    // The bands run from 1 to 350 green, 351 to 1000 yellow, and red from 1001.
    QTest::newRow("1") << qint64(1) << green << false;
    QTest::newRow("350") << qint64(350) << green << false;
    QTest::newRow("351") << qint64(351) << yellow << false;
    QTest::newRow("1000") << qint64(1000) << yellow << false;
    QTest::newRow("1001") << qint64(1001) << red << false;
    // 0 and below mean that no answer came. Their colour is the same red as for a slow line, so
    // the timeout column is needed to tell the two apart.
    QTest::newRow("0") << qint64(0) << red << true;
    QTest::newRow("-1") << qint64(-1) << red << true;
  }
  void delayColours() {
    QFETCH(qint64, delay);
    QFETCH(QColor, colour);
    QFETCH(bool, timeout);
    QCOMPARE(delayBandColour(delayBand(delay)), colour);
    QCOMPARE(delayBand(delay) == DelayBand::Timeout, timeout);
    const QString html = bandwidthDelayHtml(20480, delay);
    // QColor::name() gives the #rrggbb form, so green (76, 175, 80) is looked for as "#4caf50".
    QVERIFY(html.contains(colour.name()));
    QCOMPARE(html.contains(QStringLiteral("Timeout")), timeout);
    // The brackets make the number match only as the whole text of an element: 351 is sought as
    // ">351<". For 0 and -1 it must be absent, as the timeout text takes its place.
    QCOMPARE(html.contains(QStringLiteral(">%1<").arg(delay)), !timeout);
  }

  void bandwidthText() {
    // Without a delay there is no delay part at all, which differs from a delay of 0. The figure
    // is 20480 / 1024 = 20.
    QCOMPARE(bandwidthDelayHtml(20480, std::nullopt), QStringLiteral("Bandwidth:20M&nbsp;"));
    // The division rounds down: 1023 is just short of one megabit and gives 0.
    QCOMPARE(bandwidthMegabits(1023), 0);
    QCOMPARE(bandwidthMegabits(2048), 2);
    // " Timeout" keeps its leading blank.
    QVERIFY(bandwidthDelayHtml(1024, 0).contains(QStringLiteral(">&nbsp;Timeout<")));
  }

  void runTime_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("1h2m3s") << qint64(3723) << "01:02:03";
    QTest::newRow("day minus one") << qint64(86399) << "23:59:59";
    // The day count appears from 86400 seconds on; one second less still reads 23:59:59.
    QTest::newRow("one day") << qint64(86400) << "1-00:00:00";
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit. The day is not padded, the other parts
    // have two digits.
    QTest::newRow("1d1h1m1s") << qint64(90061) << "1-01:01:01";
    QTest::newRow("12 days") << qint64(12 * 86400 + 59) << "12-00:00:59";
  }
  void runTime() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatRunTime(seconds), text);
  }

  void trafficRounding_data() {
    QTest::addColumn<qint64>("kib");
    QTest::addColumn<qint64>("shown");
    QTest::addColumn<qint64>("gigabytes");
    QTest::newRow("negative") << qint64(-5) << qint64(0) << qint64(0);
    // A gigabyte is 1024000 here, so 1536000 is exactly 1.5 and rounds to 2, while 1535999 falls
    // just below and gives 1.
    QTest::newRow("half rounds up") << qint64(1536000) << qint64(1536000) << qint64(2);
    QTest::newRow("below half") << qint64(1535999) << qint64(1535999) << qint64(1);
    QTest::newRow("two") << qint64(2048000) << qint64(2048000) << qint64(2);
  }
  void trafficRounding() {
    QFETCH(qint64, kib);
    QFETCH(qint64, shown);
    QFETCH(qint64, gigabytes);
    QCOMPARE(shownRemainingTraffic(kib), shown);
    QCOMPARE(roundedGigabytes(kib), gigabytes);
  }

  void daysLeft() {
    const QColor green(76, 175, 80), yellow(255, 235, 59), red(244, 67, 54);
    // Red below 7 days, yellow from 7 to 13, green from 14.
    QCOMPARE(daysLeftColour(6), red);
    QCOMPARE(daysLeftColour(7), yellow);
    QCOMPARE(daysLeftColour(13), yellow);
    QCOMPARE(daysLeftColour(14), green);
  }

  void featureChips_data() {
    QTest::addColumn<QString>("feature");
    QTest::addColumn<QColor>("colour");
    // Both words occur in this feature, so the result depends on ipv6 being tested first.
    QTest::newRow("ipv6 wins over game") << "ipv6 game" << QColor(73, 242, 174);
    QTest::newRow("tunnel") << "tunnel" << QColor(133, 181, 233);
    QTest::newRow("dao") << QString::fromUtf8("专道") << QColor(133, 181, 233);
    QTest::newRow("GPT") << "ChatGPT" << QColor(54, 132, 79);
    QTest::newRow("gpt") << "gpt4" << QColor(54, 132, 79);
    QTest::newRow("netflix") << "netflix" << QColor(223, 243, 177);
    QTest::newRow("spotify") << "spotify" << QColor(223, 243, 177);
    QTest::newRow("udp") << "udp" << QColor(240, 118, 131);
    QTest::newRow("steam") << "steam" << QColor(240, 118, 131);
    // Matching respects case: "UDP" misses the "udp" rule and gets the same grey as an unknown
    // feature. GPT differs in that both of its spellings are matched.
    QTest::newRow("UDP capitals") << "UDP" << QColor(158, 158, 158);
    QTest::newRow("mobile") << QString::fromUtf8("移动") << QColor(241, 229, 132);
    QTest::newRow("unicom") << QString::fromUtf8("联通") << QColor(183, 237, 135);
    QTest::newRow("telecom") << QString::fromUtf8("电信") << QColor(168, 165, 139);
    QTest::newRow("other") << "Streaming" << QColor(158, 158, 158);
  }
  void featureChips() {
    QFETCH(QString, feature);
    QFETCH(QColor, colour);
    QCOMPARE(featureChipColour(feature), colour);
  }
};

QTEST_MAIN(LineDisplayTest)
#include "line_display_test.moc"
