// The root folder's files: the four rule files installed once, the manual rules read
// back, the cache path kept inside R/conf, and whole-file writes.
#include "ui/foundation/storage/local_files.hpp"
#include "tests/ui/support/test_app.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra::ui;

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    QVERIFY(readAll(acl + "acl_default.conf").contains("[Rule]"));
  }

  void existingFilesAreNeverTouched() {
    QTemporaryDir dir;
    LocalFiles files(dir.path());
    QVERIFY(files.installRuleFiles().has_value());
    writeText(files.ruleDir() + "acl_manual.conf", "[Rule]\nDOMAIN,mine.example,PROXY\n");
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
    writeText(files.ruleDir() + "acl_manual.conf",
              "[Rule]\n\nDOMAIN,a.example,PROXY\nDOMAIN,b.example\nDOMAIN,c.example,PROXY,extra\n"
              "IP-CIDR,10.0.0.0/8,DIRECT\r\n");
    QCOMPARE(files.readManualRules(), (QStringList{"DOMAIN,a.example,PROXY", "IP-CIDR,10.0.0.0/8,DIRECT"}));
  }

  void cachePathStaysInsideConf_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "1.2.3" << true;
    QTest::newRow("dashes") << "v2_beta-1" << true;
    QTest::newRow("parent") << "../../evil" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("dots only") << ".." << false;
    QTest::newRow("empty") << "" << false;
  }
  void cachePathStaysInsideConf() {
    QFETCH(QString, version);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    LocalFiles files(dir.path());
    const auto path = files.systemConfPath(version);
    QCOMPARE(path.has_value(), accepted);
    if (accepted) {
      QCOMPARE(*path, dir.path() + "/conf/sys_conf_" + version + ".conf");
      QVERIFY(QDir(dir.path() + "/conf").exists());
    }
  }

  void writesReplaceWholeFiles() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/deep/folder/file.conf";
    QVERIFY(writeFileAtomically(path, "first version, longer").has_value());
    QVERIFY(writeFileAtomically(path, "second").has_value());
    QCOMPARE(readAll(path), QByteArray("second"));
    QCOMPARE(QDir(dir.path() + "/deep/folder").entryList(QDir::Files), QStringList{"file.conf"});  // no leftovers
    QVERIFY(!LocalFiles::copyAssetFile("assets/files/missing.conf", dir.path() + "/x").has_value());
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
