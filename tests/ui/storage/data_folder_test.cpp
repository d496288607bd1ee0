// The data folder is ~/.local/share/kelvra; the folder of earlier versions one level
// deeper is moved up once, without overwriting anything already in the new place.
#include "ui/foundation/storage/data_folder.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra::ui;

namespace {

void writeText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class DataFolderTest : public QObject {
  Q_OBJECT
 private slots:
  void oneKelvraAndTheOldFolderMovesUp() {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString folder = home.path() + "/kelvra";
    QCOMPARE(kelvraDataFolder(), folder);

    writeText(folder + "/kelvra/acl/acl_manual.conf", "[Rule]\nDOMAIN,old.example,PROXY\n");
    writeText(folder + "/kelvra/conf/sys_conf_1.conf", "old cache");
    writeText(folder + "/conf/keep.conf", "new");  // "conf" is taken in the new place: the old one stays
    QCOMPARE(kelvraDataFolder(), folder);
    QCOMPARE(readAll(folder + "/acl/acl_manual.conf"), QByteArray("[Rule]\nDOMAIN,old.example,PROXY\n"));
    QCOMPARE(readAll(folder + "/conf/keep.conf"), QByteArray("new"));
    QCOMPARE(readAll(folder + "/kelvra/conf/sys_conf_1.conf"), QByteArray("old cache"));

    QDir(folder + "/kelvra/conf").removeRecursively();
    kelvraDataFolder();
    QVERIFY(!QFileInfo::exists(folder + "/kelvra"));  // emptied and gone
    QCOMPARE(kelvraDataFolder(), folder);
    qunsetenv("XDG_DATA_HOME");
  }
};

QTEST_GUILESS_MAIN(DataFolderTest)
#include "data_folder_test.moc"
