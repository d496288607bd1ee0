// The store's amounts, dates, order numbers and VIP groups.
#include "ui/foundation/store/store_format.hpp"
#include "ui/account/store/coupon_page.hpp"

#include <QtTest>

using namespace kelvra::ui;

// Pins the exact strings and groupings that the store's helpers return, using fixed inputs and no
// window or server. Traffic goes through a data table, so a failure names its row; the other slots
// compare values directly. The slots share no state and can run in any order.
class StoreFormatTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this before traffic() and runs that slot once per row. The qint64 casts are
  // needed because a value's type must match its column. The rows fit 1024 KiB to the M and 1000 M
  // to the G, fractions dropped: 2048000 / 1024 = 2000M = 2G, while 1023999 stays at 999M. The VIP
  // text has no M form, so below 1024000 KiB it reads 0G.
  void traffic_data() {
    QTest::addColumn<qint64>("kib");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("vip");
    QTest::newRow("5G") << qint64(5120000) << "5G" << "5G";
    QTest::newRow("500M") << qint64(512000) << "500M" << "0G";
    QTest::newRow("0M") << qint64(500) << "0M" << "0G";
    QTest::newRow("488M") << qint64(500000) << "488M" << "0G";
    QTest::newRow("999M") << qint64(1023999) << "999M" << "0G";
    QTest::newRow("1G") << qint64(1048576) << "1G" << "1G";
    QTest::newRow("2G") << qint64(2048000) << "2G" << "2G";
  }
  void traffic() {
    QFETCH(qint64, kib);
    QFETCH(QString, text);
    QFETCH(QString, vip);
    QCOMPARE(trafficText(kib), text);
    QCOMPARE(vipTrafficText(kib), vip);
  }

  void money() {
    QCOMPARE(moneyText(1999), QStringLiteral("19.99"));
    QCOMPARE(moneyText(2000), QStringLiteral("20.00"));
    QCOMPARE(moneyText(5), QStringLiteral("0.05"));
    QCOMPARE(moneyText(0), QStringLiteral("0.00"));
    QCOMPARE(moneyText(1250), QStringLiteral("12.50"));
    // Monthly price: 50.00 over 3 months, 199.00 over 12, rounded half up.
    // The monthly price is whole: units rounded, then the quotient rounded.
    QCOMPARE(monthlyPriceText(5000, 3), QStringLiteral("17"));
    // 199.00 / 12 = 16.58, which rounds to 17.
    QCOMPARE(monthlyPriceText(19900, 12), QStringLiteral("17"));
    QCOMPARE(monthlyPriceText(3, 2), QStringLiteral("0"));
    QCOMPARE(monthlyPriceText(15050, 3), QStringLiteral("50"));  // 150.50 -> 151 -> 50.33
    QCOMPARE(monthlyPriceText(4500, 2), QStringLiteral("23"));   // 22.5 away from zero
    // Prices the market and the coupons do not cut: no forced ".00" or ".50".
    for (const auto& [hundredths, text] : std::initializer_list<std::pair<qint64, const char*>>{
             {2500, "25.0"}, {1999, "19.99"}, {1250, "12.5"}, {500, "5.0"}, {5, "0.05"}, {0, "0.0"}, {-150, "-1.5"}})
      QCOMPARE(shortMoneyText(hundredths), QString::fromLatin1(text));
    // The whole form cuts the fraction and does not round: 19.99 gives 19.
    QCOMPARE(wholeMoneyText(1999), QStringLiteral("19"));
    QCOMPARE(wholeMoneyText(2000), QStringLiteral("20"));
  }

  void groupsAndMonths() {
    // The pairs sit on both sides of the limits: up to 32 days is a month, 33 to 360 a quarter,
    // 361 and more a year.
    const std::pair<qint64, VipGroup> groups[] = {
        {1, VipGroup::Month},    {32, VipGroup::Month},   {33, VipGroup::Quarter},  {60, VipGroup::Quarter},
        {89, VipGroup::Quarter}, {90, VipGroup::Quarter}, {360, VipGroup::Quarter}, {361, VipGroup::Year}};
    for (const auto& [period, group] : groups)
      QVERIFY2(vipGroupOf(period) == group, qPrintable(QString::number(period)));
    QCOMPARE(packageMonths(30), 1);
    QCOMPARE(packageMonths(45), 2);  // 1.5 rounds away from zero
    QCOMPARE(packageMonths(90), 3);
    // Months are days / 30, rounded: 365 / 30 = 12.17 gives 12.
    QCOMPARE(packageMonths(365), 12);
  }

  void datesAndOrderNumbers() {
    QCOMPARE(localDateText("2025-03-07"), QStringLiteral("2025-3-7"));
    QCOMPARE(localDateText("2025-03-07T10:00:00"), QStringLiteral("2025-3-7"));
    // The trailing Z makes this a UTC instant, which is shown as the local day. The expected date
    // is worked out in the machine's own zone, so the test holds anywhere; at UTC+8 it is
    // 2026-1-1.
    const QDateTime instant = QDateTime::fromString("2025-12-31T23:30:00Z", Qt::ISODate);
    const QDate local = instant.toLocalTime().date();
    QCOMPARE(localDateText("2025-12-31T23:30:00Z"),
             QStringLiteral("%1-%2-%3").arg(local.year()).arg(local.month()).arg(local.day()));
    QVERIFY(!localDateText("soon"));
    QVERIFY(!localDateText(""));
    // The two numbers are joined as plain digits, without padding or a separator.
    QCOMPARE(orderNumberText(7, 45), QStringLiteral("745"));
    QCOMPARE(orderNumberText(10, 2), QStringLiteral("102"));
    QCOMPARE(orderNumberText(12, 345), QStringLiteral("12345"));
  }

  void couponOrder() {
    auto coupon = [](qint64 id, const char* status) {
      Coupon c;
      c.id = id;
      c.status = QString::fromLatin1(status);
      return c;
    };
    const QList<Coupon> answer{coupon(1, "close"), coupon(2, "open"), coupon(3, "open"),
                               coupon(4, "close"), coupon(5, "OPEN"), coupon(6, "reopened")};
    QList<qint64> ids;
    for (const auto& c : CouponPage::orderCoupons(answer)) ids.push_back(c.id);
    // A status that contains "open", in lower case, puts its coupon at the front, so those come
    // out reversed: 2, then 3 2, then 6 3 2 ("reopened" counts). The others follow in their given
    // order, "OPEN" among them.
    QCOMPARE(ids, (QList<qint64>{6, 3, 2, 1, 4, 5}));
  }
};

QTEST_MAIN(StoreFormatTest)
#include "store_format_test.moc"
