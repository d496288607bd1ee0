// The platform rule file against a local HTTPS server with a test CA: a download that
// matches its digest replaces the file; a wrong digest, a failed answer, a redirect to
// plain http or a plain http address keep the old rules.
#include "ui/foundation/login/platform_rules.hpp"
#include "tests/support/test_pki.hpp"
#include "tests/ui/api/hostile_peer.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra::ui;

namespace {

// Served as the body of "/rules" and hashed for the expected digest, so both sides come from one
// constant. It differs from kOldRules, so the file's content alone shows whether a replacement
// took place.
const QByteArray kNewRules = "[Rule]\nDOMAIN-SUFFIX,example.test,PROXY\n";
const QByteArray kOldRules = "[Rule]\n# old\n";

// A file that cannot be opened yields "<missing>" rather than empty bytes, so a lost rule file
// shows up as such in a failed comparison.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString md5Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Answers "/rules" with the new rules, "/to-http" with a redirect to plain http, and
// anything else with 404.
class RuleServer : public QObject {
 public:
  // The key file does not tell its algorithm to QSslKey, so EC is tried first and a null key leads
  // to a second try as RSA. listen() is given no port: the system picks a free one, which port()
  // reads back.
  explicit RuleServer(const kelvra::test::TestPki& pki) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(QString::fromStdString(pki.server.cert.string())).value(0));
    QFile key(QString::fromStdString(pki.server.key.string()));
    key.open(QIODevice::ReadOnly);
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    if (tls.privateKey().isNull()) {
      // The first readAll() left the file at its end; without the rewind the RSA try would parse
      // no bytes.
      key.seek(0);
      tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    }
    server_.setSslConfiguration(tls);
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      // Takes connections until none is pending, because one signal may stand for several of them.
      while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
          const QByteArray request = socket->readAll();
          if (!request.contains("\r\n\r\n")) return;
          ++requests;
          // The second word of the request line is the path: "GET /rules HTTP/1.1" gives "/rules".
          const QByteArray path = request.split(' ').value(1);
          QByteArray head, body;
          if (path == "/rules") {
            head = "HTTP/1.1 200 OK\r\n";
            body = kNewRules;
          } else if (path == "/to-http") {
            head = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + QByteArray::number(port()) + "/rules\r\n";
          } else {
            head = "HTTP/1.1 404 Not Found\r\n";
          }
          // The length is taken from the body, so the 302 and 404 answers announce 0 bytes.
          // disconnectFromHost() closes only after the written bytes have gone out.
          socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                        body);
          socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }
  QUrl url(const QString& path) const { return QUrl(QString("https://localhost:%1%2").arg(port()).arg(path)); }
  int requests = 0;

 private:
  QSslServer server_;
};

}  // namespace

class PlatformRulesTest : public QObject {
  Q_OBJECT
 private slots:
  // The -1 in the error column is a filler for rows that succeed; downloads() reads the column
  // only when the old rules are to stay.
  void downloads_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<int>("error");
    QTest::newRow("matching digest") << "/rules" << md5Of(kNewRules) << true << -1;
    QTest::newRow("digest in upper case") << "/rules" << md5Of(kNewRules).toUpper() << true << -1;
    QTest::newRow("wrong digest") << "/rules" << md5Of("other") << false << int(RuleDownloadError::Digest);
    // The digest is that of an empty body, which is just what the 404 answer carries. The digest
    // would match, so only a check of the status can refuse this row.
    QTest::newRow("not found") << "/missing" << md5Of(QByteArray()) << false << int(RuleDownloadError::Status);
    // The digest is the right one for the new rules, so the redirect itself has to be the ground
    // for refusal.
    QTest::newRow("redirect to http") << "/to-http" << md5Of(kNewRules) << false << int(RuleDownloadError::Status);
  }
  void downloads() {
    QFETCH(QString, path);
    QFETCH(QString, md5);
    QFETCH(bool, replaced);
    QFETCH(int, error);
    kelvra::test::TestPki pki;
    QVERIFY(pki.ok());
    RuleServer server(pki);
    QTemporaryDir root;
    const QString rule_dir = root.filePath("acl");
    QDir().mkpath(rule_dir);
    QFile old(QDir(rule_dir).filePath(kPlatformRuleFile));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kOldRules);
    // Closing flushes the buffered bytes; the digest checks below read the file by its path and
    // need them on disk.
    old.close();
    // Outdated means that the file's digest differs from the one given. Letter case does not
    // count, and an empty digest asks for no update.
    QVERIFY(platformRulesOutdated(rule_dir, md5Of(kNewRules)));
    QVERIFY(!platformRulesOutdated(rule_dir, md5Of(kOldRules).toUpper()));
    QVERIFY(!platformRulesOutdated(rule_dir, ""));

    QNetworkAccessManager network;
    RuleDownloadOptions options;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The server's certificate comes from the test CA, which the default configuration does not
    // know; without this line the handshake would fail before any rule is met.
    tls.addCaCertificates(QString::fromStdString(pki.ca.cert.string()));
    options.tls = tls;
    // The outer optional stays empty until the callback runs, which keeps "no answer yet" apart
    // from a success that carries no value.
    std::optional<std::expected<void, RuleDownloadError>> outcome;
    syncPlatformRules(network, server.url(path), md5, rule_dir, options, [&](auto result) { outcome = result; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QCOMPARE(outcome->has_value(), replaced);
    // error() may be read only when the expected holds no value, hence the guard.
    if (!replaced) QCOMPARE(int(outcome->error()), error);
    QCOMPARE(readAll(old.fileName()), replaced ? kNewRules : kOldRules);
    QCOMPARE(QDir(rule_dir).entryList(QDir::Files), QStringList{kPlatformRuleFile});  // no temporary file left
  }

  // A download that never ends or never finishes is cut off by size or by time; the old
  // rules stay and no temporary file is left behind. The client certificate of the
  // configuration given is never presented.
  void boundedDownloads_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("error");
    QTest::newRow("endless body") << int(kelvra::ui::test::HostilePeer::Mode::Endless)
                                  << int(RuleDownloadError::TooLarge);
    QTest::newRow("trickling body") << int(kelvra::ui::test::HostilePeer::Mode::Trickle)
                                    << int(RuleDownloadError::TooSlow);
  }
  void boundedDownloads() {
    QFETCH(int, mode);
    QFETCH(int, error);
    kelvra::test::TestPki pki;
    QVERIFY(pki.ok());
    kelvra::ui::test::HostilePeer peer(pki.server.cert, pki.server.key);
    peer.mode = kelvra::ui::test::HostilePeer::Mode(mode);
    peer.body = QByteArray(1000, 'x');
    QTemporaryDir root;
    const QString rule_dir = root.filePath("acl");
    QDir().mkpath(rule_dir);
    const QString rules = QDir(rule_dir).filePath(kPlatformRuleFile);
    {
      // The inner scope ends the file object, so the old rules are flushed and the handle is
      // closed before the download starts.
      QFile old(rules);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write(kOldRules);
    }
    QNetworkAccessManager network;
    RuleDownloadOptions options;
    options.max_bytes = 4 * 1024 * 1024;
    // The endless body must meet the size cap, the trickle the deadline.
    options.deadline = error == int(RuleDownloadError::TooSlow) ? std::chrono::seconds(2) : std::chrono::seconds(120);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QString::fromStdString(pki.ca.cert.string()));
    tls.setLocalCertificate(QSslCertificate::fromPath(QString::fromStdString(pki.client.cert.string())).value(0));
    QFile key(QString::fromStdString(pki.client.key.string()));
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QByteArray pem = key.readAll();
    tls.setPrivateKey(QSslKey(pem, QSsl::Ec));
    if (tls.privateKey().isNull()) tls.setPrivateKey(QSslKey(pem, QSsl::Rsa));
    // Without a usable key no client certificate could be presented at all, and the check of
    // sawClientCertificate would prove nothing.
    QVERIFY(!tls.privateKey().isNull());
    options.tls = tls;
    std::optional<std::expected<void, RuleDownloadError>> outcome;
    QElapsedTimer clock;
    clock.start();
    syncPlatformRules(network, peer.url("/rules"), md5Of(kNewRules), rule_dir, options,
                      [&](auto result) { outcome = result; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 90000);
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!outcome->has_value());
    QCOMPARE(int(outcome->error()), error);
    // Exactly one request: a download that was cut off is not tried again.
    QVERIFY(peer.requests == 1);
    QVERIFY(!peer.sawClientCertificate);
    QCOMPARE(readAll(rules), kOldRules);
    // Hidden files are listed too, so a leftover whose name begins with a dot would also be found.
    QCOMPARE(QDir(rule_dir).entryList(QDir::Files | QDir::Hidden), QStringList{kPlatformRuleFile});
    // The peer may have sent more than the client accepted, since bytes wait in buffers on the
    // way. The bound is therefore 16 times the cap, yet still finite.
    if (error == int(RuleDownloadError::TooLarge)) QVERIFY(peer.bytesSent < 64 * 1024 * 1024);
  }

  void onlyHttpsIsFetched() {
    QTemporaryDir root;
    QNetworkAccessManager network;
    std::optional<std::expected<void, RuleDownloadError>> outcome;
    syncPlatformRules(network, QUrl("http://127.0.0.1:9/rules"), "00", root.path(), {},
                      [&](auto result) { outcome = result; });
    // Even a refusal that needs no network is reported later from the event loop, never from
    // inside the call, so a caller can finish its own setup first.
    QVERIFY(!outcome);
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(outcome->error(), RuleDownloadError::NotHttps);
    QVERIFY(!QFile::exists(root.filePath(kPlatformRuleFile)));
  }

  void configVersionsInFileNames_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "1.4.2-beta_1" << true;
    QTest::newRow("64 characters") << QString(64, 'a') << true;
    QTest::newRow("65 characters") << QString(65, 'a') << false;
    QTest::newRow("empty") << "" << false;
    // Each character here also occurs in the accepted "1.4.2-beta_1", so a check of single
    // characters is not enough to refuse it.
    QTest::newRow("parent") << "..a" << false;
    QTest::newRow("parents") << "../../evil" << false;
    QTest::newRow("dots only") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("space") << "1 2" << false;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("版本") << false;
  }
  void configVersionsInFileNames() {
    QFETCH(QString, version);
    QFETCH(bool, safe);
    QCOMPARE(isSafeConfigVersion(version), safe);
    // Both functions must agree: a refused version gives no path at all. An accepted one such as
    // "1.4.2-beta_1" becomes "/r/conf/sys_conf_1.4.2-beta_1.conf".
    QCOMPARE(systemConfPath("/r", version).has_value(), safe);
    if (safe) QCOMPARE(*systemConfPath("/r", version), "/r/conf/sys_conf_" + version + ".conf");
  }
};

QTEST_GUILESS_MAIN(PlatformRulesTest)
#include "platform_rules_test.moc"
