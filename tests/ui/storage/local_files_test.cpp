// The root folder's files: the four rule files installed once, the manual rules read
// back, the cache path kept inside R/conf, and whole-file writes.
#include "ui/foundation/storage/local_files.hpp"
#include "tests/ui/support/test_app.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra::ui;

namespace {

// Checks the rule-file store and the whole-file write helper against real temporary folders. The
// slots share no state, since each builds its LocalFiles on a root of its own, so they can run in
// any order. Results are read back with plain QFile helpers that bypass the code under test.
// readAll gives empty bytes when a file can't be opened, so a missing file and an empty one look
// the same to a comparison.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates no folders, so the parent must exist already; the slots call ruleDir() or
// installRuleFiles() before writing a rule file.
void writeText(const QString& path, const QByteArray& text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
}

}  // namespace

class LocalFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void firstStartInstallsTheFourRuleFiles() {
    QTemporaryDir dir;
    // The root itself does not exist yet, so installing has to create it as well as the acl
    // folder.
    LocalFiles files(dir.path() + "/root");
    QVERIFY(files.installRuleFiles().has_value());
    const QString acl = files.ruleDir();
    QCOMPARE(acl, dir.path() + "/root/acl/");
    QCOMPARE(readAll(acl + "acl_manual.conf"), QByteArray("[Rule]"));
    for (const char* name : {"acl_default.conf", "acl_auto_white.conf", "geoip-cn-private.mmdb"}) {
      QFile packaged(QStringLiteral(":/assets/files/") + name);
      QVERIFY(packaged.open(QIODevice::ReadOnly));
      QCOMPARE(readAll(acl + name), packaged.readAll());
    }
    // Two empty files would also compare equal in the loop above; this proves that real content
    // was copied.
    QVERIFY(readAll(acl + "acl_default.conf").contains("[Rule]"));
  }

  void existingFilesAreNeverTouched() {
    QTemporaryDir dir;
    LocalFiles files(dir.path());
    QVERIFY(files.installRuleFiles().has_value());
    writeText(files.ruleDir() + "acl_manual.conf", "[Rule]\nDOMAIN,mine.example,PROXY\n");
    // One file is edited and another deleted, so the second install must restore the missing one
    // and leave the edited one alone.
    QFile::remove(files.ruleDir() + "acl_default.conf");
    QVERIFY(files.installRuleFiles().has_value());
    QCOMPARE(readAll(files.ruleDir() + "acl_manual.conf"), QByteArray("[Rule]\nDOMAIN,mine.example,PROXY\n"));
    QVERIFY(QFile::exists(files.ruleDir() + "acl_default.conf"));
  }

  void manualRulesKeepThreeFieldLines() {
    QTemporaryDir dir;
    LocalFiles files(dir.path());
    QVERIFY(files.readManualRules().isEmpty());  // no file yet
    files.ruleDir();
    // The header has one field, b.example two and c.example four, so two lines remain. The last
    // line ends in CRLF, and the carriage return must not end up in the rule.
    writeText(files.ruleDir() + "acl_manual.conf",
              "[Rule]\n\nDOMAIN,a.example,PROXY\nDOMAIN,b.example\nDOMAIN,c.example,PROXY,extra\n"
              "IP-CIDR,10.0.0.0/8,DIRECT\r\n");
    QCOMPARE(files.readManualRules(), (QStringList{"DOMAIN,a.example,PROXY", "IP-CIDR,10.0.0.0/8,DIRECT"}));
  }

  void writesReplaceWholeFiles() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/deep/folder/file.conf";
    QVERIFY(writeFileAtomically(path, "first version, longer").has_value());
    // The second text is shorter on purpose: writing 6 bytes over 21 without truncating would
    // leave 15 old bytes at the end.
    QVERIFY(writeFileAtomically(path, "second").has_value());
    QCOMPARE(readAll(path), QByteArray("second"));
    QCOMPARE(QDir(dir.path() + "/deep/folder").entryList(QDir::Files), QStringList{"file.conf"});  // no leftovers
    QVERIFY(!LocalFiles::copyAssetFile("assets/files/missing.conf", dir.path() + "/x").has_value());
  }

  // A link where one of our files belongs is replaced, never written through, never
  // given our mode and never read.
  void linksAreNeverFollowed() {
    QTemporaryDir dir;
    const QString target = dir.path() + "/elsewhere.txt";
    writeText(target, "someone else's");
    // Mode 0644 makes a followed link visible: an owner-only mode applied through it would take
    // ReadOther from the target.
    QVERIFY(QFile::setPermissions(
        target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    LocalFiles files(dir.path());
    const QString manual = files.ruleDir() + "acl_manual.conf";
    QVERIFY(QFile::link(target, manual));
    QVERIFY(files.readManualRules().isEmpty());
    // An empty rule list is also what a missing file gives, so the failure kind is needed to show
    // that the link itself was refused.
    const auto read = readOwnedFile(manual, 1024);
    QVERIFY(!read && read.error().kind == ReadFailure::NotRegular);
    QVERIFY(!setOwnedMode(manual, kOwnerOnlyFile));

    QVERIFY(writeFileAtomically(manual, "[Rule]\nDOMAIN,a.example,PROXY\n", kOwnerOnlyFile).has_value());
    QVERIFY(!QFileInfo(manual).isSymLink());
    QCOMPARE(readAll(manual), QByteArray("[Rule]\nDOMAIN,a.example,PROXY\n"));
    // Qt's permission flags are hexadecimal digits: 0x0070 is the group and 0x0007 the others, so
    // the mask leaves out the owner and user bits.
    QCOMPARE(QFileInfo(manual).permissions() & 0x0077, QFileDevice::Permissions{});  // owner only
    QCOMPARE(readAll(target), QByteArray("someone else's"));
    QVERIFY(QFileInfo(target).permissions().testFlag(QFileDevice::ReadOther));
    QCOMPARE(files.readManualRules(), QStringList{"DOMAIN,a.example,PROXY"});
  }

  void rootFolderIsTheHostsDataFolder() {
    kelvra::ui::test::FakeHostServices host;
    const auto files = LocalFiles::fromHost(host);
    QVERIFY(files.has_value());
    QCOMPARE(files->rootPath(), host.dataFolder());
  }
};

QTEST_GUILESS_MAIN(LocalFilesTest)
#include "local_files_test.moc"
