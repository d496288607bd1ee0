// Validators, country names and flags, the route parameter's base64 and locations.
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/app/location.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/base64_utf8.hpp"
#include "ui/foundation/common/qt_sizes.hpp"
#include "ui/foundation/common/validators.hpp"
#include "ui/foundation/widgets/countries.hpp"

#include <QDirIterator>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

using namespace kelvra::ui;

// Mostly plain function checks, but two tests rely on packaged images, and the country test
// changes the application language, which is shared state.
class UtilitiesTest : public QObject {
  Q_OBJECT
 private slots:
  // The rows sit on both sides of each limit: passwords of 6 and 12 characters pass while 5 and 13
  // fail, and an invitation code passes at 18 and fails at 19.
  void validators_data() {
    QTest::addColumn<int>("which");  // 0 password, 1 e-mail, 2 invitation code
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("password six") << 0 << "abc123" << true;
    QTest::newRow("password twelve") << 0 << "abcdefABC123" << true;
    QTest::newRow("password five") << 0 << "abc12" << false;
    QTest::newRow("password thirteen") << 0 << "abcdefABC1234" << false;
    QTest::newRow("password underscore") << 0 << "abc_123" << false;
    QTest::newRow("password space") << 0 << "abc 123" << false;
    QTest::newRow("email plain") << 1 << "user@example.com" << true;
    QTest::newRow("email dots and hyphens") << 1 << "first.last-name@my-host.example.org" << true;
    // The part after the last dot needs more than one letter.
    QTest::newRow("email one-letter end") << 1 << "user@example.c" << false;
    QTest::newRow("email no dot after at") << 1 << "user@localhost" << false;
    QTest::newRow("email no at") << 1 << "user.example.com" << false;
    // The whole text has to match and nothing is trimmed first, so one space at the end is enough
    // to refuse it.
    QTest::newRow("email trailing text") << 1 << "user@example.com " << false;
    QTest::newRow("email non-ascii letters") << 1 << "用户@example.com" << false;
    QTest::newRow("invite six") << 2 << "abc123" << true;
    QTest::newRow("invite eighteen") << 2 << "abcdefghij12345678" << true;
    QTest::newRow("invite nineteen") << 2 << "abcdefghij123456789" << false;
    QTest::newRow("invite dash") << 2 << "abc-123" << false;
  }
  void validators() {
    QFETCH(int, which);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // The number picks the validator; anything other than 0 or 1 goes to the invitation code.
    const bool got = which == 0 ? isValidPassword(text) : which == 1 ? isValidEmail(text) : isValidInviteCode(text);
    QCOMPARE(got, valid);
  }

  void longNonAddressIsRefusedQuickly() {
    // Two runs of 5000 letters around "-." give a pattern many ways to split the text, and the "@"
    // added below has nothing after it, so no split can succeed. Only the refusal is checked; no
    // time is measured.
    const QString attack = QString(5000, QLatin1Char('a')) + QStringLiteral("-.") + QString(5000, QLatin1Char('a'));
    QVERIFY(!isValidEmail(attack + QStringLiteral("@")));
  }

  void countryTables() {
    // The sizes are pinned, so adding or removing a country or a flag means changing these numbers
    // too.
    QCOMPARE(countryNames().size(), std::size_t{49});
    QCOMPARE(flagCodes().size(), std::size_t{30});
    setAppLanguage(Language::English);
    QCOMPARE(countryDisplayName("uk"), QString("United Kiongdom"));
    QCOMPARE(countryDisplayName("us"), QString(" America"));
    // An unknown code gives a readable text in the current language, not an empty one.
    QCOMPARE(countryDisplayName("xx"), QString("Unknown"));
    setAppLanguage(Language::Chinese);
    QCOMPARE(countryDisplayName("uk"), QString("英国"));
    QCOMPARE(countryDisplayName("tw"), QString("台湾省"));
    QCOMPARE(countryDisplayName("xx"), QString("未知"));
    // Puts the shared language back to English before the test ends.
    setAppLanguage(Language::English);
    // There is no flag image for this code, so it gets the default path, while a code in the flag
    // list gets an image named after itself.
    QCOMPARE(countryFlagAsset("cn"), QString("assets/images/country/default.svg"));
    QCOMPARE(countryFlagAsset("jp"), QString("assets/images/country/jp.svg"));
  }

  void everyFlagIsPackaged() {
    for (const auto code : flagCodes()) {
      const QString asset = countryFlagAsset(QString::fromLatin1(code.data(), toQSize(code.size())));
      // The asset path is relative; ":/" in front makes it a path into the compiled-in resources.
      QVERIFY2(QFile::exists(QStringLiteral(":/") + asset), qPrintable(asset));
    }
    QVERIFY(QFile::exists(QStringLiteral(":/assets/images/country/default.svg")));
    // A code without an image gets a badge, not an empty picture.
    const QImage badge = countryFlag("cn", QSize(36, 24)).toImage();
    // The point is the middle of the top edge area of a 36 by 24 picture. Any alpha above zero
    // there means something was drawn.
    QVERIFY(badge.pixelColor(18, 2).alpha() > 0);
  }

  void everyPackagedImageDraws() {
    QStringList images;
    QDirIterator it(":/assets/images", QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // The iterator also returns folders, which are left out. Cutting two characters drops the
      // ":/", leaving "assets/images/head.svg", the form assetPixmap is given.
      if (QFileInfo(path).isFile()) images.append(path.mid(2));
    }
    // Sorting keeps each image in the same cell as long as the set of images stays the same.
    images.sort();
    // These four names also guard the loop below, which would pass without checking anything if
    // the list were empty.
    QVERIFY(images.contains("assets/images/btn_kelvra_idle.svg"));
    QVERIFY(images.contains("assets/images/btn_kelvra_connecting.svg"));
    QVERIFY(images.contains("assets/images/btn_kelvra_connected.svg"));
    QVERIFY(images.contains("assets/images/head.svg"));
    constexpr int cell = 64;
    // Ten cells per row, with the row count rounded up: 23 images give (23 + 9) / 10 = 3 rows, a
    // sheet of 640 by 192.
    QImage sheet(cell * 10, cell * kelvra::narrow<int>((images.size() + 9) / 10), QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int i = 0; i < images.size(); ++i) {
      QVERIFY2(QSvgRenderer(":/" + images[i]).isValid(), qPrintable(images[i]));
      // Each image is 56 wide inside its 64 cell, with 4 free on every side. Image 23 goes to
      // column 3, row 2, at x 196 and y 132.
      painter.drawPixmap((i % 10) * cell + 4, (i / 10) * cell + 4, assetPixmap(images[i], QSize(cell - 8, cell - 8)));
    }
    painter.end();
    const QString screens = qEnvironmentVariable("KELVRA_SCREENS_DIR");  // a gallery run
    // The checks are done by now; without the variable no picture is written.
    if (screens.isEmpty()) return;
    QDir().mkpath(screens);
    sheet.save(screens + QStringLiteral("/art_sheet.png"));
  }

  void base64OfUtf8Bytes() {
    // The bytes E4 B8 AD split into the six-bit values 57, 11, 34 and 45, which are the characters
    // 5, L, i and t.
    QCOMPARE(base64Utf8("中"), QString("5Lit"));  // three UTF-8 bytes, not one code unit
    const QString text = QStringLiteral("{\"n\":\"a+b/c=d 中文 ~>>\"}");
    QCOMPARE(decodeBase64Utf8(base64Utf8(text)).value(), text);
    QCOMPARE(decodeBase64Utf8("not base64!").error(), RouteParamError::NotBase64);
    // Six characters without padding are not a whole number of four-character groups, so the text
    // is refused although its first group is fine.
    QCOMPARE(decodeBase64Utf8("5Lit5L").error(), RouteParamError::NotBase64);
    // FF FE is proper base64 but can't occur in UTF-8, so the two failures are told apart.
    QCOMPARE(decodeBase64Utf8(QString::fromLatin1(QByteArray("\xff\xfe").toBase64())).error(),
             RouteParamError::NotUtf8);
  }

  void locationQueryRoundTrip() {
    const QString param = QStringLiteral("ab+/cd==");
    const QString text = Location::build("/kelvra", {{"type", "share"}, {"auto", "false"}, {"param", param}});
    // The pairs keep their order. The "+", "/" and "=" inside the value are escaped, so they can't
    // be taken for query syntax, and parse must bring them back unchanged.
    QCOMPARE(text, QString("/kelvra?type=share&auto=false&param=ab%2B%2Fcd%3D%3D"));
    const Location back = Location::parse(text);
    QCOMPARE(back.path, QString("/kelvra"));
    QCOMPARE(back.value("param").value(), param);
    QCOMPARE(back.value("auto").value(), QString("false"));
    QVERIFY(!back.value("missing"));
  }
};

QTEST_MAIN(UtilitiesTest)
#include "utilities_test.moc"
