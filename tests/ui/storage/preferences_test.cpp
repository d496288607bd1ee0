// The preferences store: values survive a restart, the file is the owner's alone, hosts
// are stored encrypted, and the read rules of the modes.
#include "ui/foundation/storage/preferences.hpp"
#include "core/account/body_cipher.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/storage/storage_notices.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

// Checks the preferences store from both sides: through its own save and read methods, and through
// raw QSettings, QFile and lstat access to the same file. The raw helpers plant values the store
// would not write itself and show what it really left on disk. Slots that test persistence open a
// second Preferences on the same path, so the values have to come from the file. Each slot works
// in its own temporary folder, and the one that changes an environment variable puts the earlier
// value back.
QString rawValue(const QString& path, const QString& key) {
  QSettings raw(path, QSettings::IniFormat);
  return raw.value(key).toString();
}

// The local QSettings writes its changes out when it is destroyed, so the value is in the file
// once this returns and a Preferences opened afterwards finds it.
void setRaw(const QString& path, const QString& key, const QVariant& value) {
  QSettings raw(path, QSettings::IniFormat);
  raw.setValue(key, value);
}

// The marker text keeps a missing file from comparing equal to an empty one.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Uses lstat, so a link reports its own mode and not that of its target. The mask drops the file
// type bits, and -1 on failure can't equal a real mode.
int fileMode(const QString& path) {
  struct stat info{};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 0777);
}

}  // namespace

class PreferencesTest : public QObject {
  Q_OBJECT
 private slots:
  void valuesSurviveARestartInAnOwnerOnlyFile() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/config/preferences.ini";
    {
      // The inner scope destroys this store before the second one opens, which stands for the
      // restart.
      Preferences prefs(path, testBodyKey());
      QVERIFY(prefs.saveToken("tok-1"));
      QVERIFY(prefs.saveUuid("uuid0123"));
      QVERIFY(prefs.saveMainHost("https://main.example"));
      QVERIFY(prefs.saveBackupHosts({"https://b1.example", "https://b2.example"}));
      prefs.saveDnsChoice("cloudflare");
      prefs.saveProxyMode(ProxyMode::DIRECT);
      QVERIFY(prefs.saveRunMode(WindowsRunMode::Tun));
      prefs.saveIntroduceShown();
      prefs.saveBindEmailIgnored(true);
    }
    QCOMPARE(fileMode(path), 0600);
    // The config folder did not exist before, so its 0700 mode comes from the store as well.
    QCOMPARE(fileMode(dir.path() + "/config"), 0700);
    Preferences again(path, testBodyKey());
    QCOMPARE(again.readToken().value(), QString("tok-1"));
    QCOMPARE(again.readSavedUuid().value(), QString("uuid0123"));
    QCOMPARE(again.readMainHost().value(), QString("https://main.example"));
    QCOMPARE(again.readBackupHosts().value(), (QStringList{"https://b1.example", "https://b2.example"}));
    QCOMPARE(again.readDnsChoice().value(), QString("cloudflare"));
    QCOMPARE(again.readProxyMode(), ProxyMode::DIRECT);
    QCOMPARE(again.readRunMode(), WindowsRunMode::Tun);
    QVERIFY(again.readIntroduceShown());
    QVERIFY(again.readBindEmailIgnored());
    QVERIFY(again.clearToken());
    QVERIFY(!again.readToken());
  }

  void hostsAreStoredAsBodyCipherText() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/p.ini";
    Preferences prefs(path, testBodyKey());
    prefs.saveMainHost("https://main.example");
    prefs.saveResolveHost("https://resolve.example");
    const QString stored = rawValue(path, "mainh");
    QVERIFY(!stored.contains("main.example"));
    // Decrypting with the account cipher and the same key pins the stored format; a check that the
    // host name is absent would accept any scrambled text.
    const auto plain = kelvra::account::decrypt_text(stored.toStdString(), testBodyKey());
    QCOMPARE(QString::fromStdString(plain.value()), QString("https://main.example"));
    QCOMPARE(prefs.readResolveHost().value(), QString("https://resolve.example"));
  }

  void undecryptableHostsAreAbsentAndRemoved() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/p.ini";
    setRaw(path, "mainh", "not-a-cipher-text");
    // The first element decrypts and the second does not. One bad element makes the whole list
    // absent; the good host is not returned alone.
    setRaw(path, "backuph",
           QStringList{QString::fromStdString(kelvra::account::encrypt_text("ok", testBodyKey())), "garbage"});
    Preferences prefs(path, testBodyKey());
    QVERIFY(!prefs.readMainHost());
    QVERIFY(!prefs.readBackupHosts());
    // Looked at after the two failed reads: the bad values must be gone from the file, not just
    // hidden from the caller.
    QSettings raw(path, QSettings::IniFormat);
    QVERIFY(!raw.contains("mainh"));
    QVERIFY(!raw.contains("backuph"));
    // Text encrypted under another key does not decrypt either.
    kelvra::account::BodyKey other{};
    Preferences foreign(path, other);
    foreign.saveMainHost("https://x.example");
    // Both stores use the same path and differ in their key, so the value is present but does not
    // decrypt for this one.
    Preferences mine(path, testBodyKey());
    QVERIFY(!mine.readMainHost());
  }

  void withoutABodyKeyHostsAreNeitherReadNorWritten() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/p.ini";
    Preferences prefs(path, std::nullopt);
    // Without a key a host save reports failure and writes nothing; falling back to plain text
    // would put the host in the file readable.
    QVERIFY(!prefs.saveMainHost("https://main.example"));
    QVERIFY(!prefs.saveBackupHosts({"a"}));
    QVERIFY(!QSettings(path, QSettings::IniFormat).contains("mainh"));
    QVERIFY(prefs.saveToken("t"));  // everything else still works
  }

  void backupHostsCompareElementByElement() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/p.ini";
    Preferences prefs(path, testBodyKey());
    QVERIFY(prefs.saveBackupHosts({"a", "b"}));
    // As sets, {a, b} and {b, a} are equal. If the store took them for the same list and skipped
    // the write, the old order would be read back below.
    QVERIFY(prefs.saveBackupHosts({"b", "a"}));  // another order is another list
    QCOMPARE(prefs.readBackupHosts().value(), (QStringList{"b", "a"}));
    QVERIFY(prefs.saveBackupHosts({"b", "b"}));  // repeats count
    QCOMPARE(prefs.readBackupHosts().value(), (QStringList{"b", "b"}));
    // An INI file holds a list of one element like a plain string, so reading it must still give a
    // list.
    QVERIFY(prefs.saveBackupHosts({"only"}));
    QCOMPARE(prefs.readBackupHosts().value(), QStringList{"only"});
  }

  void modeReadRules_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    // The rows mix two enums, so the expected value travels as an int and modeReadRules picks the
    // reader by key.
    QTest::addColumn<int>("expected");
    QTest::newRow("global") << "proxy_model" << "global_proxy" << int(ProxyMode::GLOBAL_PROXY);
    QTest::newRow("white") << "proxy_model" << "auto_white" << int(ProxyMode::AUTO_WHITE);
    QTest::newRow("direct") << "proxy_model" << "direct" << int(ProxyMode::DIRECT);
    QTest::newRow("dns") << "proxy_model" << "auto_dns" << int(ProxyMode::AUTO_DNS);
    // Matching is case-sensitive: the text is not recognised and falls back to AUTO_DNS, the same
    // result as for a missing value. "TUN" falls back to System in the same way.
    QTest::newRow("upper case") << "proxy_model" << "AUTO_WHITE" << int(ProxyMode::AUTO_DNS);
    QTest::newRow("run tun") << "win_run_mode" << "tun" << int(WindowsRunMode::Tun);
    QTest::newRow("run upper") << "win_run_mode" << "TUN" << int(WindowsRunMode::System);
    QTest::newRow("run other") << "win_run_mode" << "system" << int(WindowsRunMode::System);
  }
  void modeReadRules() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.path() + "/p.ini";
    setRaw(path, key, stored);
    Preferences prefs(path, testBodyKey());
    const int got = key == "proxy_model" ? int(prefs.readProxyMode()) : int(prefs.readRunMode());
    QCOMPARE(got, expected);
  }

  // A file that is not preferences is kept aside, the store starts empty and works, and
  // the user is told where the old file went.
  void unreadableFilesAreSetAside_data() {
    QTest::addColumn<QByteArray>("content");  // empty: a folder stands where the file belongs
    QTest::addColumn<QString>("reason");
    QByteArray random(1024 * 1024, '\0');
    // A fixed formula gives the same bytes on each run, so a failure can be repeated. For i = 1
    // the product shifted right by 13 is 324027, whose low byte is 187.
    for (qsizetype i = 0; i < random.size(); ++i) random[i] = char((i * 2654435761u) >> 13);
    // Puts a zero byte within the first 4096, so the shortened row below holds it too.
    random[100] = '\0';
    // The large content also holds zero bytes, yet the size is the expected reason, so size is
    // judged ahead of content.
    QTest::newRow("1 MB of random bytes") << random << "larger than";
    QTest::newRow("4 KB of random bytes") << random.left(4096) << "binary";
    // 0xff and 0xfe can't occur in UTF-8. With no zero byte in the content, this row reaches the
    // text check and not the binary one.
    QTest::newRow("not UTF-8") << QByteArray("[General]\ntoken=\xff\xfe\n") << "not text";
    QTest::newRow("a folder") << QByteArray() << "not a regular file";
  }
  void unreadableFilesAreSetAside() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.path() + "/config/preferences.ini";
    QDir().mkpath(dir.path() + "/config");
    if (content.isEmpty()) {
      QVERIFY(QDir().mkpath(path));
    } else {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
    }
    Preferences prefs(path, testBodyKey());
    // Nothing has been read or saved yet, so the constructor alone has moved the old file and
    // recorded where it went.
    QVERIFY(prefs.setAside());
    QVERIFY2(prefs.setAside()->reason.contains(reason), qPrintable(prefs.setAside()->reason));
    const QString keptAs = prefs.setAside()->keptAs;
    QVERIFY(keptAs.startsWith(path + ".unreadable-"));
    // The kept copy must match byte for byte; for the folder row the folder itself is what was
    // moved.
    if (!content.isEmpty()) QCOMPARE(readAll(keptAs), content);
    else QVERIFY(QFileInfo(keptAs).isDir());
    QVERIFY(!prefs.readToken());
    QVERIFY(prefs.saveToken("tok"));
    QCOMPARE(fileMode(path), 0600);
    // A further store on the same path shows that the token went into a new file there and not
    // into the one set aside.
    QCOMPARE(Preferences(path, testBodyKey()).readToken().value_or(""), QString("tok"));
    inEachLanguage([&](Language) {
      // Exactly one notice is expected, and it must contain the full path of the kept file in each
      // language.
      const QStringList notices = startupNotices(prefs);
      QCOMPARE(notices.size(), 1);
      QVERIFY2(notices[0].contains(keptAs), qPrintable(notices[0]));
    });
  }

  // A link where the file belongs is never read, made private or written through.
  void linksAreNeverFollowed() {
    QTemporaryDir dir;
    const QString target = dir.path() + "/someone-elses.txt";
    {
      // The scope closes the file, so its bytes are on disk before the link and the store come
      // into play.
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("[General]\ntoken=theirs\n");
    }
    QVERIFY(QFile::setPermissions(
        target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QString path = dir.path() + "/config/preferences.ini";
    QDir().mkpath(dir.path() + "/config");
    QVERIFY(QFile::link(target, path));
    Preferences prefs(path, testBodyKey());
    // The target holds a well-formed token, so following the link would return "theirs" here.
    QVERIFY(!prefs.readToken());
    QVERIFY(prefs.setAside());
    QVERIFY(prefs.saveToken("mine"));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(fileMode(path), 0600);
    // Had the store changed the mode through the link, the target would now show 0600.
    QCOMPARE(fileMode(target), 0644);
    QCOMPARE(readAll(target), QByteArray("[General]\ntoken=theirs\n"));
    QVERIFY(QFileInfo(prefs.setAside()->keptAs).isSymLink());  // the link itself is what was kept
  }

  void anUnusableBodyKeyIsNamed() {
    QTemporaryDir dir;
    const QString keyFile = dir.path() + "/body.key";
    {
      QFile file(keyFile);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(64, 'a'));
    }
    QVERIFY(QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther));  // 0644
    const QByteArray before = qgetenv("KELVRA_BODY_KEY_FILE");
    qputenv("KELVRA_BODY_KEY_FILE", QFile::encodeName(keyFile));
    auto prefs = Preferences::openIn(dir.path() + "/config");
    // Restored before the first check, because a failing check returns from the slot and would
    // leave the variable set for the slots after it.
    qputenv("KELVRA_BODY_KEY_FILE", before);
    // A key file that group and others can read leaves the store open but without a body key, and
    // the single notice names that file.
    QVERIFY(!prefs->hasBodyKey());
    const QStringList notices = startupNotices(*prefs);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].contains(keyFile), qPrintable(notices[0]));
  }

  void missingValuesTakeTheirDefaults() {
    QTemporaryDir dir;
    // The file does not exist. Optional values come back absent, the modes take their defaults and
    // the flags read as false.
    Preferences prefs(dir.path() + "/p.ini", testBodyKey());
    QVERIFY(!prefs.readToken());
    QVERIFY(!prefs.readSavedUuid());
    QVERIFY(!prefs.readMainHost());
    QVERIFY(!prefs.readBackupHosts());
    QVERIFY(!prefs.readDnsChoice());
    QCOMPARE(prefs.readProxyMode(), ProxyMode::AUTO_DNS);
    QCOMPARE(prefs.readRunMode(), WindowsRunMode::System);
    QVERIFY(!prefs.readIntroduceShown());
    QVERIFY(!prefs.readBindEmailIgnored());
  }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "preferences_test.moc"
