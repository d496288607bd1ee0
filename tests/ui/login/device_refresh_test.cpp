// The device id taken after the account service refused the saved token (1006, 1018):
// the window host's "did" first, a random id only when the host has none; saved as
// "uuid" and made the client's id.
#include "tests/ui/api/api_fixture.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/account/login/account_entry.hpp"

#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

class DeviceRefreshTest : public QObject {
  Q_OBJECT
 private slots:
  void theHostsDeviceIdComesFirst_data() {
    QTest::addColumn<QVariant>("did");  // the host's answer
    QTest::addColumn<bool>("fromHost");
    QTest::newRow("host answers") << QVariant(QStringLiteral("host-did-0123")) << true;
    QTest::newRow("host has none") << QVariant() << false;
  }
  void theHostsDeviceIdComesFirst() {
    QFETCH(QVariant, did);
    QFETCH(bool, fromHost);
    TestApp app;
    ApiFixture api;
    ApiClient& client = app.useApiClient(api.options(QStringLiteral("https://127.0.0.1:9")), ApiFixture::device());
    app.bridge.answer(QStringLiteral("did"), did);
    runRefreshDeviceId(app.scope);
    QTRY_VERIFY(client.device().did != ApiFixture::device().did);
    QCOMPARE(app.bridge.callsOf(QStringLiteral("did")).size(), qsizetype(1));
    if (fromHost) QCOMPARE(client.device().did, did.toString());
    else QVERIFY(client.device().did.startsWith(QStringLiteral("uuid")));
    QCOMPARE(app.preferences->readSavedUuid().value_or(QString()), client.device().did);
  }
};

QTEST_MAIN(DeviceRefreshTest)
#include "device_refresh_test.moc"
