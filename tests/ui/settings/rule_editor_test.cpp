// The user's own rules: what a typed text becomes, the file changes that keep every
// other line byte for byte, and the editor card with its dialog and notices.
#include "ui/connection/settings/rule_editor.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/connection/settings/manual_rule_file.hpp"
#include "ui/connection/settings/rule_input.hpp"
#include "ui/connection/settings/settings_texts.hpp"
#include "ui/foundation/storage/local_files.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

QByteArray readWhole(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the whole content. The file object closes on return, so the bytes can be read by path
// right after the call.
void writeWhole(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

}  // namespace

// The tests go from the inside out: ruleLineFor() turns text into a line, appendRule() and
// deleteRule() change the file, and the last test drives both through RuleEditor and compares the
// file's bytes after each step.
class RuleEditorTest : public QObject {
  Q_OBJECT
 private slots:
  void typedTextBecomesARuleLine_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("line");  // empty: refused
    const QString none;
    QTest::newRow("plain domain") << "example.com" << "DOMAIN-SUFFIX,example.com,PROXY";
    // Only the host survives: scheme, user, port and path are cut away. Its capitals are kept as
    // typed.
    QTest::newRow("scheme, user, capitals, port, path")
        << "https://user:pw@Mail.Example.COM:8443/inbox?x=1" << "DOMAIN-SUFFIX,Mail.Example.COM,PROXY";
    QTest::newRow("blanks around") << "  www.test.org \t" << "DOMAIN-SUFFIX,www.test.org,PROXY";
    QTest::newRow("capital scheme kept, refused") << "HTTPS://example.com" << none;
    QTest::newRow("no dot") << "localhost" << none;
    QTest::newRow("one-letter top label") << "example.c" << none;
    QTest::newRow("label ends in hyphen") << "bad-.example.com" << none;
    // A DNS label holds at most 63 characters; this row and the next stand on either side of that
    // limit.
    QTest::newRow("label of 64") << QString(64, 'a') + ".com" << none;
    QTest::newRow("label of 63") << QString(63, 'a') + ".com" << "DOMAIN-SUFFIX," + QString(63, 'a') + ".com,PROXY";
    // A single address becomes a network of one, so IPv4 gets the full prefix /32 and IPv6 further
    // down gets /128.
    QTest::newRow("bare ipv4") << "10.1.2.3" << "IP-CIDR,10.1.2.3/32,PROXY";
    QTest::newRow("ipv4 network") << "192.168.0.0/16" << "IP-CIDR,192.168.0.0/16,PROXY";
    QTest::newRow("ipv4 leading zero") << "10.01.2.3" << none;
    QTest::newRow("ipv4 part above 255") << "10.1.256.3" << none;
    QTest::newRow("ipv4 prefix above 32") << "10.0.0.0/33" << none;
    // Text made of numbers and dots that is no full address must not slip through as a domain name
    // either.
    QTest::newRow("ipv4 three parts") << "10.1.2" << none;
    // Cutting off scheme and path is for domains only; an address with either of them is refused.
    QTest::newRow("ipv4 with scheme") << "http://10.1.2.3" << none;
    QTest::newRow("ipv4 with path") << "10.1.2.3/path" << none;
    QTest::newRow("bare ipv6") << "2001:db8::1" << "IP-CIDR,2001:db8::1/128,PROXY";
    QTest::newRow("ipv6 network") << "2001:DB8::/32" << "IP-CIDR,2001:DB8::/32,PROXY";
    QTest::newRow("ipv6 prefix above 128") << "2001:db8::/129" << none;
    QTest::newRow("ipv6 two double colons") << "1::2::3" << none;
    QTest::newRow("ipv6 1:2") << "1:2" << none;
    QTest::newRow("ipv6 :1") << ":1" << none;
    QTest::newRow("ipv6 group of five") << "2001:db8::12345" << none;
    QTest::newRow("blanks only") << "   " << none;
  }
  void typedTextBecomesARuleLine() {
    QFETCH(QString, typed);
    QFETCH(QString, line);
    // A refused text gives an empty optional, which value_or() turns into an empty string to match
    // the empty column.
    const auto made = ruleLineFor(typed, RulePolicy::Proxy);
    QCOMPARE(made.value_or(QString()), line);
  }

  void policiesAreWrittenInCapitals() {
    QCOMPARE(*ruleLineFor("a.example", RulePolicy::Direct), QString("DOMAIN-SUFFIX,a.example,DIRECT"));
    QCOMPARE(*ruleLineFor("a.example", RulePolicy::Reject), QString("DOMAIN-SUFFIX,a.example,REJECT"));
  }

  void addAndDeleteKeepEveryOtherLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath("acl_manual.conf");
    // Each odd line tests one way to go wrong: a CRLF ending, a line of blanks, lines with two and
    // four fields, a comment holding the very rule to be deleted, the same domain with another
    // policy, and a last line without a newline.
    const QByteArray before =
        "# mine\r\n[Rule]\nDOMAIN-SUFFIX,ads.example.com,REJECT\n  \nDOMAIN-SUFFIX,example.com,PROXY\n"
        "one,two\na,b,c,d\n# DOMAIN-SUFFIX,example.com,PROXY\nDOMAIN-SUFFIX,example.com,DIRECT";
    writeWhole(path, before);

    QVERIFY(deleteRule(path, "DOMAIN-SUFFIX,example.com,PROXY"));
    const QByteArray afterDelete =
        "# mine\r\n[Rule]\nDOMAIN-SUFFIX,ads.example.com,REJECT\n  \n"
        "one,two\na,b,c,d\n# DOMAIN-SUFFIX,example.com,PROXY\nDOMAIN-SUFFIX,example.com,DIRECT";
    QCOMPARE(readWhole(path), afterDelete);

    QVERIFY(appendRule(path, "IP-CIDR,10.0.0.0/8,DIRECT"));
    // The last line had no newline, so one is written before the new rule to keep the two apart.
    // None follows it, and the file again ends without one.
    QCOMPARE(readWhole(path), afterDelete + "\nIP-CIDR,10.0.0.0/8,DIRECT");

    // A line that is not listed is never a target; nor is a rule that is no longer there.
    QVERIFY(!deleteRule(path, "DOMAIN-SUFFIX,example.com,PROXY"));
    // This text does stand in the file, but with two fields it is no rule, so it cannot be deleted
    // as one.
    QVERIFY(!deleteRule(path, "one,two"));
    QCOMPARE(readWhole(path), afterDelete + "\nIP-CIDR,10.0.0.0/8,DIRECT");
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"acl_manual.conf"});
  }

  // Both changes report false when the file is absent, and appendRule() in particular must not
  // create it.
  void aMissingFileIsNeitherChangedNorCreated() {
    QTemporaryDir dir;
    const QString path = dir.filePath("acl_manual.conf");
    QVERIFY(!appendRule(path, "DOMAIN-SUFFIX,a.example,PROXY"));
    QVERIFY(!deleteRule(path, "DOMAIN-SUFFIX,a.example,PROXY"));
    QVERIFY(!QFile::exists(path));
  }

  void editorListsAddsAndDeletes() {
    inEachLanguage([](Language language) {
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      TestApp app;
      app.files.ruleDir();
      const QString path = app.files.ruleDir() + "acl_manual.conf";
      writeWhole(path,
                 "[Rule]\nDOMAIN-SUFFIX,video.example.com,DIRECT\nIP-CIDR,10.0.0.0/8,REJECT\n# x,y,z\n"
                 "DOMAIN-SUFFIX,a-very-long-subdomain-name.of-a-long-domain.example.com,PROXY");
      auto* editor = new RuleEditor(path, app.window.get());
      editor->setGeometry(40, 40, 420, 400);
      editor->show();
      // The file is read after show() has returned, so the card first stands with its loading
      // label. Each later look at the list has to wait for loaded() or for the expected size.
      QVERIFY(!editor->loaded());
      QVERIFY(editor->findChild<QLabel*>("ruleListLoading"));
      QTRY_VERIFY(editor->loaded());
      // Three of the five lines are rules. "# x,y,z" also has three fields, so it is left out for
      // being a comment and not for its field count.
      QCOMPARE(editor->rules().size(), 3);
      // The number in the object name is the row, counted from 0 in file order.
      QCOMPARE(editor->findChild<QLabel*>("rulePolicy0")->text(), says("[Direct]", "[不经代理]"));
      QCOMPARE(editor->findChild<QLabel*>("rulePolicy1")->text(), says("[Reject]", "[禁止访问]"));
      QCOMPARE(editor->findChild<QLabel*>("rulePolicy2")->text(), says("[Proxy]", "[代理访问]"));
      saveScreenshot(app.window.get(), "rule_editor_list");

      // Add: a rule for a domain with the Reject policy.
      QTest::mouseClick(editor->findChild<QPushButton*>("addRule"), Qt::LeftButton);
      QWidget* dialog = app.window->dialogs().topContent();
      QVERIFY(dialog);
      auto* field = dialog->findChild<QLineEdit*>("ruleDialogField");
      QCOMPARE(field->placeholderText(), settings_texts::domainHint.text());
      QVERIFY(dialog->findChild<QRadioButton*>("rulePolicyPROXY")->isChecked());
      QTest::keyClicks(field, "https://Blocked.Example.org/x");
      dialog->findChild<QRadioButton*>("rulePolicyREJECT")->click();
      saveScreenshot(app.window.get(), "rule_editor_dialog");
      QTest::mouseClick(dialog->findChild<QPushButton*>("ruleDialogOk"), Qt::LeftButton);
      // The dialog and the notice are settled within the click, while the list is read again
      // afterwards; that is why only the row count is awaited.
      QVERIFY(!app.window->dialogs().hasDialog());
      QCOMPARE(app.window->overlay().currentKind(), NoticeKind::Success);
      QCOMPARE(app.window->overlay().currentText(), settings_texts::editSuccess.text());
      QTRY_COMPARE(editor->rules().size(), 4);
      QVERIFY(readWhole(path).endsWith("example.com,PROXY\nDOMAIN-SUFFIX,Blocked.Example.org,REJECT"));
      saveScreenshot(app.window.get(), "rule_editor_added");
      app.clock.advance(2000);

      // A text that is no rule: the dialog and the typed text stay and say what is wrong;
      // nothing is written. Enter in the field submits the dialog.
      const QByteArray before = readWhole(path);
      QTest::mouseClick(editor->findChild<QPushButton*>("addRule"), Qt::LeftButton);
      // Each opening builds its own dialog content, so the pointers from the first round must not
      // be used again.
      dialog = app.window->dialogs().topContent();
      auto* typed = dialog->findChild<QLineEdit*>("ruleDialogField");
      // 300 is above 255, so the last part makes the address invalid.
      QTest::keyClicks(typed, "10.1.2.300");
      QTest::keyClick(typed, Qt::Key_Return);
      // The same pointer shows that the dialog stayed open, rather than being closed and opened
      // anew.
      QCOMPARE(app.window->dialogs().topContent(), dialog);
      QCOMPARE(typed->text(), QString("10.1.2.300"));
      auto* problem = dialog->findChild<QLabel*>("ruleDialogError");
      QVERIFY(problem && problem->isVisible());
      QCOMPARE(problem->text(), settings_texts::invalidRule.text());
      saveScreenshot(app.window.get(), "rule_editor_invalid");
      QCOMPARE(readWhole(path), before);
      // Mended, Enter adds it.
      typed->setText("10.1.2.3");
      QTest::keyClick(typed, Qt::Key_Return);
      QVERIFY(!app.window->dialogs().hasDialog());
      QTRY_VERIFY(readWhole(path).endsWith("IP-CIDR,10.1.2.3/32,PROXY"));
      // The success notice has to go now, because the check after the silent closings demands that
      // no notice is showing.
      app.window->overlay().dismiss();
      // Takes the added address out again so that the later comparisons start from known bytes.
      // The editor is told to reload, as its list still reflects the earlier file.
      writeWhole(path, before);
      editor->reload();
      QTRY_VERIFY(editor->loaded() && editor->findChild<QPushButton*>("addRule"));
      QCOMPARE(editor->rules().size(), 4);

      // An empty text and "Cancle" close silently.
      QTest::mouseClick(editor->findChild<QPushButton*>("addRule"), Qt::LeftButton);
      // Confirming an untouched field counts as changing one's mind: no error is shown and no line
      // is written.
      QTest::mouseClick(app.window->dialogs().topContent()->findChild<QPushButton*>("ruleDialogOk"), Qt::LeftButton);
      QTest::mouseClick(editor->findChild<QPushButton*>("addRule"), Qt::LeftButton);
      // The text typed here would make a valid rule, so the unchanged file shows that cancelling
      // discards it.
      QTest::keyClicks(app.window->dialogs().topContent()->findChild<QLineEdit*>("ruleDialogField"), "x.example");
      QTest::mouseClick(app.window->dialogs().topContent()->findChild<QPushButton*>("ruleDialogCancel"),
                        Qt::LeftButton);
      QVERIFY(!app.window->dialogs().hasDialog());
      QVERIFY(!app.window->overlay().isShowing());
      QCOMPARE(readWhole(path), before);

      // Delete the first row: only that line goes; the comment and the longer domain stay.
      QTest::mouseClick(editor->findChild<QPushButton*>("deleteRule0"), Qt::LeftButton);
      QCOMPARE(app.window->overlay().currentText(), settings_texts::editSuccess.text());
      QTRY_COMPARE(editor->rules().size(), 3);
      QCOMPARE(readWhole(path),
               QByteArray("[Rule]\nIP-CIDR,10.0.0.0/8,REJECT\n# x,y,z\n"
                          "DOMAIN-SUFFIX,a-very-long-subdomain-name.of-a-long-domain.example.com,PROXY\n"
                          "DOMAIN-SUFFIX,Blocked.Example.org,REJECT"));

      // The file removed behind the editor's back: "Failed", and no file is made.
      QFile::remove(path);
      // The list still shows its old rows, so the button is there to click although the file is
      // gone.
      QTest::mouseClick(editor->findChild<QPushButton*>("deleteRule0"), Qt::LeftButton);
      QCOMPARE(app.window->overlay().currentKind(), NoticeKind::ShortError);
      QCOMPARE(app.window->overlay().currentText(), settings_texts::failed.text());
      QVERIFY(!QFile::exists(path));
      // A missing file still ends the loading, with an empty list, and the button for adding stays
      // in place.
      editor->reload();
      QTRY_VERIFY(editor->loaded());
      QVERIFY(editor->rules().isEmpty());
      QVERIFY(editor->findChild<QPushButton*>("addRule"));
      Q_UNUSED(language);
    });
  }
};

// The editor is made of widgets, so a full GUI application is needed here.
QTEST_MAIN(RuleEditorTest)
#include "rule_editor_test.moc"
