// The text tables: every text has both forms, names are unique per area, the language
// follows KELVRA_LANG, and the Chinese font has a glyph for every Chinese character.
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/common/localized_text.hpp"
#include "ui/foundation/common/qt_sizes.hpp"
#include "ui/foundation/widgets/countries.hpp"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QRawFont>
#include <QSet>
#include <QTest>

using namespace kelvra::ui;

namespace {

// Collects the texts whose characters the font must cover. Country names are kept apart from the
// text tables and have to be added separately; they are UTF-8 with a known length, so the size is
// passed and no closing zero is relied on.
QStringList everyChineseText() {
  QStringList texts;
  for (const auto& table : textTables())
    for (const LocalText* text : table.texts) texts.append(text->in(Language::Chinese));
  for (const auto& country : countryNames())
    texts.append(QString::fromUtf8(country.zh.data(), toQSize(country.zh.size())));
  return texts;
}

}  // namespace

class TextsTest : public QObject {
  Q_OBJECT
 private slots:
  void everyTextHasBothForms() {
    QVERIFY(!textTables().empty());
    for (const auto& table : textTables()) {
      // The set is made anew for each table: a name may return in another area but not within its
      // own.
      QSet<QString> names;
      for (const LocalText* text : table.texts) {
        const QString name = QString::fromLatin1(text->key.data(), toQSize(text->key.size()));
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
        QVERIFY2(!text->en.empty() && !text->zh.empty(), qPrintable(name));
      }
    }
  }

  // The other checks walk only the registered tables, so a table left out would go unnoticed by
  // them. The two compares also pin one text in each language.
  void theFoundationTableIsRegistered() {
    bool found = false;
    for (const auto& table : textTables()) found |= table.area == "foundation_texts";
    QVERIFY(found);
    QCOMPARE(foundation_texts::menuHome.in(Language::Chinese), QString("首页"));
    QCOMPARE(foundation_texts::productName.in(Language::English), QString("Kelvra"));
  }

  void languageSettingOverridesTheSystem_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("zh") << QByteArray("zh") << true;
    QTest::newRow("en") << QByteArray("en") << false;
    // The setting is read without regard to case.
    QTest::newRow("upper case") << QByteArray("ZH") << true;
  }
  void languageSettingOverridesTheSystem() {
    QFETCH(QByteArray, setting);
    QFETCH(bool, chinese);
    qputenv("KELVRA_LANG", setting);
    QCOMPARE(languageFromEnvironment() == Language::Chinese, chinese);
    // The variable belongs to the whole process, so it is removed again before other tests run.
    qunsetenv("KELVRA_LANG");
  }

  void chineseFontHasEveryGlyph() {
    // Asking for a family that isn't installed makes Qt pick a substitute silently, and the glyph
    // check would then judge the wrong font.
    QVERIFY2(QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei")),
             "install fonts-wqy-microhei (scripts/setup.sh)");
    const QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    // A raw font answers for this one font only. Drawing through QFont borrows missing glyphs from
    // other fonts and would hide a gap.
    const QRawFont raw = QRawFont::fromFont(font);
    QVERIFY(raw.isValid());
    QStringList missing;
    for (const QString& text : everyChineseText())
      for (const QChar ch : text)
        if (ch.unicode() > 0x7f && !raw.supportsCharacter(ch)) missing.append(QString(ch));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
  }
};

QTEST_MAIN(TextsTest)
#include "texts_test.moc"
