// The account-service requests of the shared states sent through the account API client
// to a test account service: answers mapped to the states' envelope, the tries of each
// request, and answers that always come later on the event loop.
#include "ui/foundation/api/api_account_service.hpp"
#include "tests/ui/api/api_fixture.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/api/account_api.hpp"

#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;
using kelvra::test::ScriptedAnswer;

namespace {

// Runs the request and waits for its answer.
template <class Record, class Start>
ServiceResult<Record> awaitAnswer(Start start) {
  // Filled by the callback, which holds it by reference, so this function must not return before
  // the answer has come.
  std::optional<ServiceResult<Record>> result;
  start([&](ServiceResult<Record> answer) { result = std::move(answer); });
  // Aborts instead of using QVERIFY, whose bare return does not fit a function with a result.
  // Going on would read an empty optional.
  if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000)) qFatal("no answer");
  return *result;
}

}  // namespace

class ApiAccountServiceTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(fixture_.pki.ok());
    fixture_.addServer();
  }

  // QtTest runs this before each test and each data row. Without it, the scripted status 500 would
  // stay in force for later rows, and their request counts would include earlier requests.
  void init() {
    server().clear_scripts();
    server().clear_requests();
  }

  void answersReachTheStates() {
    TestApp app;
    // The client must be in place before the service is built, because the service is given the
    // client held by the app's scope.
    app.useApiClient(fixture_.options(ApiFixture::host(server())), ApiFixture::device());
    ApiAccountService service(*app.scope.api);

    const auto profile = awaitAnswer<UserProfile>([&](auto done) { service.userInfo(42, done); });
    QVERIFY(profile);
    QCOMPARE(profile->code, 0);
    QVERIFY(profile->data);
    QVERIFY(!profile->data->userName.isEmpty());

    const auto lines = awaitAnswer<NodeList>([&](auto done) { service.nodeList(42, done); });
    QVERIFY(lines && lines->data);
    QCOMPARE(lines->code, 0);

    // A refusal keeps its code and message.
    const auto cancel = awaitAnswer<NoRecord>([&](auto done) { service.cancelAccount(42, done); });
    QVERIFY(cancel);
    QCOMPARE(cancel->code, int(accountcodes::kWrongPasswordOrAssets));
    QCOMPARE(cancel->msg, QString("the account holds unexpired assets"));

    // The lines state reads it.
    LinesState fed(service);
    bool applied = false;
    fed.fetchNodeList(42, [&](bool ok) { applied = ok; });
    QTRY_VERIFY(applied);
    // The state asked for the list itself, so its count is compared with the one fetched directly
    // above.
    QCOMPARE(fed.countSharedNodes(), int(lines->data->shareNode.size()));
  }

  // Each row gives a request, the path to break and how often it must be sent before the failure
  // is reported.
  void failuresUseTheirTries_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("tries");
    QTest::newRow("userInfo once") << "userInfo" << "/api_v2/user_info" << 1;
    QTest::newRow("nodeList three times") << "nodeList" << "/api_v2/node_list" << 3;
    QTest::newRow("cancelAccount once") << "cancelAccount" << "/api_v2/account_cancle" << 1;
  }
  void failuresUseTheirTries() {
    QFETCH(QString, request);
    QFETCH(QString, path);
    QFETCH(int, tries);
    ScriptedAnswer broken;
    broken.status = 500;
    // Status 500 makes every try fail, so a request uses up all it has: three for nodeList, one
    // for the others.
    server().script(path.toStdString(), broken);
    TestApp app;
    app.useApiClient(fixture_.options(ApiFixture::host(server())), ApiFixture::device());
    ApiAccountService service(*app.scope.api);
    std::optional<ServiceFailure> failure;
    auto keep = [&](const auto& answer) {
      QVERIFY(!answer);
      failure = answer.error();
    };
    if (request == "userInfo") service.userInfo(42, [&](ServiceResult<UserProfile> a) { keep(a); });
    if (request == "nodeList") service.nodeList(42, [&](ServiceResult<NodeList> a) { keep(a); });
    if (request == "cancelAccount") service.cancelAccount(42, [&](ServiceResult<NoRecord> a) { keep(a); });
    QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), 30000);
    QVERIFY(!failure->message.isEmpty());
    int sent = 0;
    // Adds 1 for each logged request whose path matches, so other requests do not disturb the
    // count.
    for (const auto& logged : server().requests()) sent += logged.target == path.toStdString();
    QCOMPARE(sent, tries);
  }

  void aFailureFoundAtOnceStillAnswersLater() {
    TestApp app;
    // With no host the call cannot succeed, and the failure could be known before userInfo
    // returns.
    app.useApiClient(ApiClientOptions{});  // no host at all
    ApiAccountService service(*app.scope.api);
    bool answered = false;
    service.userInfo(42, [&](ServiceResult<UserProfile> answer) {
      QVERIFY(!answer);
      answered = true;
    });
    // Callers may rely on the callback not running inside their own call. This check has to come
    // before the event loop gets a turn; the next line then lets the answer through.
    QVERIFY(!answered);
    QTRY_VERIFY(answered);
  }

 private:
  kelvra::test::AccountServer& server() { return *fixture_.servers.front(); }

  ApiFixture fixture_;
};

// Starts a full GUI application, unlike the account API test, which runs without one.
QTEST_MAIN(ApiAccountServiceTest)
#include "api_account_service_test.moc"
