// The account API's deployment settings: host constants, client certificate and key,
// extra anchors and pins, each refused with a clear text when unusable.
#include <QFile>
#include <QTest>

#include <QSslKey>

#include "tests/support/account_server.hpp"
#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/api/api_tls.hpp"

using namespace kelvra::ui;

namespace {

// The variables that init() clears. A variable set by a test has to be listed here, or its value
// leaks into the tests that follow.
const char* const kSettings[] = {
    "KELVRA_API_IP_HOST",          "KELVRA_API_RESOURCE_HOST",   "KELVRA_API_RESOLVE_HOST", "KELVRA_WEB_SITE",
    "KELVRA_API_CLIENT_CERT_FILE", "KELVRA_API_CLIENT_KEY_FILE", "KELVRA_API_CA_FILE",      "KELVRA_API_PINS",
    "KELVRA_SUPPORT_EMAIL",        "KELVRA_SUPPORT_CHAT"};

}  // namespace

// The settings are read from the process environment, which the tests share. Each test therefore
// starts from a cleared environment, sets the few variables it needs and reads the settings
// afresh.
class ApiSettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    // Also removes values from the shell that started the test, which would otherwise change the
    // defaults being checked.
    for (auto name : kSettings) qunsetenv(name);
  }
  void cleanupTestCase() { init(); }

  void defaultsReachNobody() {
    auto settings = apiSettingsFromEnvironment();
    QVERIFY(settings);
    QCOMPARE(settings->hosts.channel, QString("OFFICIAL"));
    // Names under .invalid are reserved and never resolve, so a build without deployment settings
    // cannot reach a real server.
    for (const auto& host :
         {settings->hosts.ipHost, settings->hosts.resourceHost, settings->hosts.resolveHost, settings->hosts.webSite})
      QVERIFY2(QUrl(host).host().endsWith(".invalid"), qPrintable(host));
    QVERIFY(settings->clientCertFile.isEmpty());
    QVERIFY(settings->pins.isEmpty());
  }

  // The support contacts are the operator's, never built in: a usable setting is shown,
  // an unusable one keeps the default.
  void supportContactsAreSettings_data() {
    QTest::addColumn<QByteArray>("email");
    QTest::addColumn<QByteArray>("chat");
    QTest::addColumn<QString>("shown");  // "<email> <chat>"
    // An empty column means the variable is not set at all, and the row expects the defaults.
    QTest::newRow("unset") << QByteArray() << QByteArray() << "support@kelvra.invalid https://support.kelvra.invalid";
    QTest::newRow("set") << QByteArray("help@operator.test") << QByteArray("https://chat.operator.test/room")
                         << "help@operator.test https://chat.operator.test/room";
    // The address has no @ and the chat link is http, not https. Each falls back to its default
    // without an error, unlike the API settings below, which are refused.
    QTest::newRow("unusable") << QByteArray("not an address") << QByteArray("http://chat.operator.test")
                              << "support@kelvra.invalid https://support.kelvra.invalid";
  }
  void supportContactsAreSettings() {
    QFETCH(QByteArray, email);
    QFETCH(QByteArray, chat);
    QFETCH(QString, shown);
    if (!email.isEmpty()) qputenv("KELVRA_SUPPORT_EMAIL", email);
    if (!chat.isEmpty()) qputenv("KELVRA_SUPPORT_CHAT", chat);
    const SupportContacts contacts = supportContactsFromEnvironment();
    QCOMPARE(contacts.email + " " + contacts.chat, shown);
  }

  // Hosts must be https and may name a port, but neither a path nor a user. Each row sets a single
  // variable, so a refusal can only come from that one.
  void settingsAreCheckedOneByOne_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ip host with port") << QByteArray("KELVRA_API_IP_HOST") << QByteArray("https://127.0.0.1:8443")
                                       << true;
    QTest::newRow("ip host over http") << QByteArray("KELVRA_API_IP_HOST") << QByteArray("http://127.0.0.1") << false;
    QTest::newRow("resolve host with a path")
        << QByteArray("KELVRA_API_RESOLVE_HOST") << QByteArray("https://r.test/x") << false;
    QTest::newRow("web site with user") << QByteArray("KELVRA_WEB_SITE") << QByteArray("https://u:p@w.test") << false;
    // Covers upper case and the blank after the comma; the pins are expected trimmed and in lower
    // case.
    QTest::newRow("pins, upper case taken")
        << QByteArray("KELVRA_API_PINS")
        << QByteArray("0123456789ABCDEF0123456789abcdef, 00000000000000000000000000000000") << true;
    QTest::newRow("pin too short") << QByteArray("KELVRA_API_PINS") << QByteArray("abc") << false;
    // The certificate is set without KELVRA_API_CLIENT_KEY_FILE. The two belong together, and the
    // error must name the variable that was set.
    QTest::newRow("certificate without key")
        << QByteArray("KELVRA_API_CLIENT_CERT_FILE") << QByteArray("/tmp/x.pem") << false;
  }

  void settingsAreCheckedOneByOne() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(bool, accepted);
    qputenv(name.constData(), value);
    auto settings = apiSettingsFromEnvironment();
    QCOMPARE(settings.has_value(), accepted);
    // The error has to name the variable, so that an operator can tell which setting to correct.
    if (!accepted) QVERIFY2(settings.error().contains(QString::fromLatin1(name)), qPrintable(settings.error()));
    if (accepted && name == "KELVRA_API_PINS")
      QCOMPARE(settings->pins, (QStringList{"0123456789abcdef0123456789abcdef", "00000000000000000000000000000000"}));
  }

  // Goes through three states with the same files: a key only its owner can read is accepted, the
  // same key readable by others is refused, and a CA file without a certificate is refused.
  void clientKeyMustBePrivate() {
    kelvra::test::TestPki pki;
    QVERIFY(pki.ok());
    qputenv("KELVRA_API_CLIENT_CERT_FILE", QByteArray::fromStdString(pki.client.cert.string()));
    qputenv("KELVRA_API_CLIENT_KEY_FILE", QByteArray::fromStdString(pki.client.key.string()));
    qputenv("KELVRA_API_CA_FILE", QByteArray::fromStdString(pki.ca.cert.string()));
    // Sets mode 0600 explicitly, so the result does not depend on how the test PKI created the
    // file.
    QFile::setPermissions(QString::fromStdString(pki.client.key.string()), QFile::ReadOwner | QFile::WriteOwner);
    auto options = apiClientOptionsFromEnvironment();
    // error() may be read only when there is no value, hence the choice of text by the same
    // condition.
    QVERIFY2(options, options ? "" : qPrintable(options.error()));
    QCOMPARE(options->tls.localCertificate().subjectInfo(QSslCertificate::CommonName),
             QStringList{"kelvra-test-client"});
    QVERIFY(!options->tls.privateKey().isNull());
    QVERIFY(options->tls.caCertificates().size() > 0);

    // Now 0644: group and others can read the key, and that alone must make the settings unusable.
    QFile::setPermissions(QString::fromStdString(pki.client.key.string()),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    auto open = apiClientOptionsFromEnvironment();
    QVERIFY(!open);
    QVERIFY2(open.error().contains("0600"), qPrintable(open.error()));

    qputenv("KELVRA_API_CA_FILE", QByteArray::fromStdString(pki.client.key.string()));  // no certificate in it
    // Makes the key private again. Otherwise its permissions would still cause a refusal and the
    // CA file would not be what is tested.
    QFile::setPermissions(QString::fromStdString(pki.client.key.string()), QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(!apiClientOptionsFromEnvironment());
  }

  void pinCheckWantsAnExactDigest() {
    kelvra::test::TestPki pki;
    QVERIFY(pki.ok());
    // value(0) gives a null certificate if the file holds none, which the next line catches.
    const auto certificate = QSslCertificate::fromPath(QString::fromStdString(pki.server.cert.string())).value(0);
    QVERIFY(!certificate.isNull());
    const QString digest = certificateMd5(certificate);
    // Checks the digest against the one the test support computes from the file, so the pin
    // comparisons below rest on a confirmed value.
    QCOMPARE(digest, QString::fromStdString(kelvra::test::certificate_file_md5(pki.server.cert)));
    // An empty list matches nothing; it does not mean that pinning is switched off.
    QVERIFY(!checkPinnedCertificate(certificate, {}));
    QVERIFY(checkPinnedCertificate(certificate, {"x", digest}));
    // The comparison is case-sensitive. Pins from the environment still match because they are
    // turned to lower case when read.
    QVERIFY(!checkPinnedCertificate(certificate, {digest.toUpper()}));
  }
};

QTEST_GUILESS_MAIN(ApiSettingsTest)
#include "api_settings_test.moc"
