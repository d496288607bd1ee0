// The account API client against real test account services on loopback: the envelope
// and failure kinds, the client certificate, pins, host rotation and host resolution.
#include <QElapsedTimer>
#include <QTest>

#include "tests/ui/api/api_fixture.hpp"
#include "ui/foundation/api/account_api.hpp"

using namespace kelvra::ui;
using namespace kelvra::ui::test;
using kelvra::test::ScriptedAnswer;
using kelvra::test::ServerCert;

namespace {

std::optional<ApiResult<UserProfile>> fetchProfile(ApiClient& api) {
  return awaitCall<UserProfile>([&](ApiHandler<UserProfile> done) { userInfo(api, 10001, nullptr, done); });
}

std::optional<ApiResult<LoginResult>> login(ApiClient& api) {
  return awaitCall<LoginResult>([&](ApiHandler<LoginResult> done) { tokenLogin(api, "demo-token", nullptr, done); });
}

QString failureText(const std::optional<ApiResult<UserProfile>>& result) {
  if (!result) return QStringLiteral("no answer");
  return *result ? QStringLiteral("answer") : kExceptionText(result->error());
}

}  // namespace

class ApiClientTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    fixture_ = std::make_unique<ApiFixture>();
    QVERIFY(fixture_->pki.ok());
    for (int i = 0; i < 4; ++i) fixture_->addServer();
    fixture_->addServer(ServerCert::Rogue);  // index 4: a certificate of a CA nobody trusts
  }

  void init() {
    for (auto& server : fixture_->servers) {
      server->clear_scripts();
      server->clear_requests();
      server->set_dead(false);
    }
    fixture_->clearArrivals();
    fixture_->preferences = MemoryApiPreferences{};
  }

  void envelopeAndStatusMapping_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("envelope");  // empty: an answer body that is not cipher text
    QTest::addColumn<QString>("outcome");      // failure kind, or "code <n> msg <m> data <yes|no>"
    const QByteArray profile =
        R"({"uid":1,"user_name":"u","nick_name":"n","email":"","inviter":"i","token":"t","role":3,"time":1,"flow":2,"pflow":3,"agent":false,"money":0})";
    QTest::newRow("code 0 with data") << 200 << R"({"code":0,"msg":"ok","data":)" + profile + "}"
                                      << "code 0 msg success data yes";
    QTest::newRow("code 5 with data") << 200 << R"({"code":5,"msg":"ok","data":)" + profile + "}"
                                      << "code 5 msg success data yes";
    QTest::newRow("code 1006, no data read") << 200 << QByteArray(R"({"code":1006,"msg":"token invalid","data":7})")
                                             << "code 1006 msg token invalid data no";
    QTest::newRow("code 999 with null data")
        << 200 << QByteArray(R"({"code":999,"msg":"x","data":null})") << "KException.unknownErr";
    QTest::newRow("data lacks a key") << 200 << QByteArray(R"({"code":0,"msg":"x","data":{"uid":1}})")
                                      << "KException.unknownErr";
    QTest::newRow("no code") << 200 << QByteArray(R"({"msg":"x","data":null})") << "KException.unknownErr";
    QTest::newRow("code is text") << 200 << QByteArray(R"({"code":"0","msg":"x","data":null})")
                                  << "KException.unknownErr";
    QTest::newRow("code beyond 64 bits") << 200 << QByteArray(R"({"code":18446744073709551615,"msg":"x"})")
                                         << "KException.formatErr";
    QTest::newRow("204") << 204 << QByteArray(R"({"code":0})") << "KException.serverInnerErr";
    QTest::newRow("201") << 201 << QByteArray(R"({"code":0})") << "KException.serverInnerErr";
    QTest::newRow("500") << 500 << QByteArray(R"({"code":0})") << "KException.netErr";
    QTest::newRow("404") << 404 << QByteArray(R"({"code":0})") << "KException.netErr";
    QTest::newRow("not cipher text") << 200 << QByteArray() << "KException.netErr";
  }

  void envelopeAndStatusMapping() {
    QFETCH(int, status);
    QFETCH(QByteArray, envelope);
    QFETCH(QString, outcome);
    auto& server = *fixture_->servers[0];
    ScriptedAnswer answer{.status = static_cast<unsigned>(status)};
    if (envelope.isEmpty()) answer.raw_body = "not base64 at all!";
    else answer.envelope = nlohmann::json::parse(envelope.toStdString());
    server.script("/api_v2/user_info", answer);
    auto api = fixture_->client(ApiFixture::host(server));
    auto result = fetchProfile(*api);
    QVERIFY(result);
    if (!*result) {
      QCOMPARE(kExceptionText(result->error()), outcome);
      return;
    }
    const auto& response = **result;
    QCOMPARE(QStringLiteral("code %1 msg %2 data %3")
                 .arg(response.code)
                 .arg(response.msg.value_or("<null>"))
                 .arg(response.data ? "yes" : "no"),
             outcome);
  }

  void requestsAreEncryptedJsonWithTheClientCertificate() {
    auto& server = *fixture_->servers[0];
    auto api = fixture_->client(ApiFixture::host(server));
    auto result = fetchProfile(*api);
    QVERIFY(result && *result);
    QCOMPARE((*result)->data->uid, 10001);
    const auto log = server.requests();
    QCOMPARE(log.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(log[0].content_type), QStringLiteral("application/json"));
    QVERIFY(log[0].client_certificate);
    QVERIFY(log[0].plain.has_value());
    QVERIFY(log[0].body != *log[0].plain);  // sent as cipher text
  }

  void withoutClientCertificateTheHandshakeFails() {
    auto& server = *fixture_->servers[0];
    const int before = server.failed_handshakes();
    auto api = fixture_->client(ApiFixture::host(server), {.clientCertificate = false});
    QCOMPARE(failureText(fetchProfile(*api)), QStringLiteral("KException.netErr"));
    QVERIFY(server.requests().empty());
    QVERIFY(server.failed_handshakes() > before);
  }

  void pinsDecideOnlyForCertificatesThatFailTheChecks() {
    ApiFixture& f = *fixture_;
    auto& rogue = *f.servers[4];
    const QString rogueHost = ApiFixture::host(rogue);
    const QString rogueMd5 = QString::fromStdString(rogue.certificate_md5());
    QCOMPARE(rogueMd5.size(), 32);

    auto unpinned = f.client(rogueHost);
    QCOMPARE(failureText(fetchProfile(*unpinned)), QStringLiteral("KException.netErr"));  // empty list: refused

    auto wrongPin = f.client(rogueHost, {.pins = {QString(32, QLatin1Char('0'))}});
    QCOMPARE(failureText(fetchProfile(*wrongPin)), QStringLiteral("KException.netErr"));
    QVERIFY(rogue.requests().empty());

    auto pinned = f.client(rogueHost, {.pins = {QString(32, QLatin1Char('0')), rogueMd5}});
    QCOMPARE(failureText(fetchProfile(*pinned)), QStringLiteral("answer"));

    // A certificate that passes the checks needs no pin; an untrusted CA is refused
    // like a rogue certificate until a login's pins name it.
    auto trusted = f.client(ApiFixture::host(*f.servers[0]));
    QCOMPARE(failureText(fetchProfile(*trusted)), QStringLiteral("answer"));
    auto untrusting = f.client(ApiFixture::host(*f.servers[0]), {.trustTestCa = false});
    QCOMPARE(failureText(fetchProfile(*untrusting)), QStringLiteral("KException.netErr"));
    untrusting->setPins({QString::fromStdString(f.servers[0]->certificate_md5())});
    QCOMPARE(failureText(fetchProfile(*untrusting)), QStringLiteral("answer"));
  }

  void rotationTakesBackupsFromTheEnd() {
    // Backups A, B and current C: C is dead, B answers 500, A answers.
    ApiFixture& f = *fixture_;
    auto& a = *f.servers[0];
    auto& b = *f.servers[1];
    auto& c = *f.servers[2];
    f.preferences.backupHosts = QStringList{ApiFixture::host(a), ApiFixture::host(b)};
    c.set_dead(true);
    b.script("/api_v2/login", ScriptedAnswer{.status = 500});
    auto api = f.client(ApiFixture::host(c));
    QCOMPARE(api->currentHost(), ApiFixture::host(c));
    auto result = login(*api);
    QVERIFY(result && *result);
    QCOMPARE((*result)->code, 0);
    QCOMPARE(api->currentHost(), ApiFixture::host(a));
    QVERIFY(api->backupHosts().isEmpty());
    QCOMPARE(f.preferences.mainHost, std::optional(ApiFixture::host(a)));
    QCOMPARE(f.arrivals(), (std::vector<std::string>{"1 /api_v2/login", "0 /api_v2/login"}));
  }

  void resolutionAsksEachSourceInTurn() {
    // Current host dead, no backups. The saved resolve host answers code 7, the resource
    // host 500, the resolve host a list whose first entry then serves the login.
    ApiFixture& f = *fixture_;
    auto& current = *f.servers[0];
    auto& saved = *f.servers[1];
    auto& resource = *f.servers[2];
    auto& resolver = *f.servers[3];
    current.set_dead(true);
    f.preferences.resolveHost = ApiFixture::host(saved);
    saved.script("/domain/resolve", ScriptedAnswer::with_data(nullptr, 7));
    resource.script("/domain/resolve", ScriptedAnswer{.status = 500});
    const QStringList list{ApiFixture::host(resolver), ApiFixture::host(saved)};
    resolver.script("/domain/resolve", ScriptedAnswer::with_data({list[0].toStdString(), list[1].toStdString()}));
    auto api = f.client(ApiFixture::host(current), {}, ApiFixture::host(resource), ApiFixture::host(resolver));
    auto result = login(*api);
    QVERIFY(result && *result);
    QCOMPARE(f.arrivals(), (std::vector<std::string>{"1 /domain/resolve", "2 /domain/resolve", "3 /domain/resolve",
                                                     "3 /api_v2/login"}));
    QCOMPARE(api->currentHost(), list[0]);
    QCOMPARE(api->backupHosts(), list);
    QCOMPARE(f.preferences.backupHosts, std::optional(list));
    QCOMPARE(f.preferences.mainHost, std::optional(list[0]));
    const auto body = resolver.requests()[0].plain.value_or("");
    QCOMPARE(keysOf(body), QStringList{"device_info"});
  }

  void resolutionSkipsAnEmptySavedHostAndStopsAtTheFirstCodeZero() {
    ApiFixture& f = *fixture_;
    auto& current = *f.servers[0];
    auto& resource = *f.servers[1];
    auto& resolver = *f.servers[2];
    f.preferences.resolveHost = QString();
    resource.script("/domain/resolve", ScriptedAnswer::with_data(nlohmann::json::array()));  // code 0, empty list
    auto api = f.client(ApiFixture::host(current), {}, ApiFixture::host(resource), ApiFixture::host(resolver));
    bool installed = true;
    QEventLoop loop;
    api->resolveHosts(nullptr, [&](bool done) {
      installed = done;
      loop.quit();
    });
    loop.exec();
    QVERIFY(!installed);
    QCOMPARE(f.arrivals(), (std::vector<std::string>{"1 /domain/resolve"}));
    QCOMPARE(api->currentHost(), ApiFixture::host(current));
  }

  void resolutionRefusesListsWithOtherThanHttpsAddresses() {
    ApiFixture& f = *fixture_;
    auto& resource = *f.servers[1];
    resource.script("/domain/resolve",
                    ScriptedAnswer::with_data({"https://127.0.0.1:1", "http://127.0.0.1:2", "https://x/path"}));
    auto api = f.client(ApiFixture::host(*f.servers[0]), {}, ApiFixture::host(resource), ApiFixture::host(resource));
    bool installed = true;
    QEventLoop loop;
    api->resolveHosts(nullptr, [&](bool done) {
      installed = done;
      loop.quit();
    });
    loop.exec();
    QVERIFY(!installed);
    QVERIFY(!f.preferences.backupHosts);
    QCOMPARE(api->currentHost(), ApiFixture::host(*f.servers[0]));
  }

  void noHostLeftEndsWithNoneHostErr() {
    // Every host answers 500: each of the 3 tries rotates nothing and resolves in vain.
    ApiFixture& f = *fixture_;
    for (std::size_t i = 0; i < 3; ++i) {
      auto& server = f.servers[i];
      server->script("/api_v2/node_list", ScriptedAnswer{.status = 500});
      server->script("/domain/resolve", ScriptedAnswer{.status = 500});
    }
    auto api =
        f.client(ApiFixture::host(*f.servers[0]), {}, ApiFixture::host(*f.servers[1]), ApiFixture::host(*f.servers[2]));
    auto result = awaitCall<NodeList>([&](ApiHandler<NodeList> done) { nodeList(*api, 10001, 3, nullptr, done); });
    QVERIFY(result && !*result);
    QCOMPARE(result->error(), KException::noneHostErr);
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
      expected.insert(expected.end(), {"0 /api_v2/node_list", "1 /domain/resolve", "2 /domain/resolve"});
    QCOMPARE(f.arrivals(), expected);
  }

  void answersThatAreNotTransportFailuresRetryTheSameHost() {
    ApiFixture& f = *fixture_;
    auto& server = *f.servers[0];
    f.preferences.backupHosts = QStringList{ApiFixture::host(*f.servers[1])};
    server.script("/api_v2/login", ScriptedAnswer{.status = 204});
    auto api = f.client(ApiFixture::host(server));
    auto result = login(*api);
    QVERIFY(result && !*result);
    QCOMPARE(result->error(), KException::noneHostErr);
    QCOMPARE(server.requests().size(), std::size_t{10});
    QCOMPARE(api->currentHost(), ApiFixture::host(server));
    QVERIFY(f.servers[1]->requests().empty());
  }

  void anAnswerForAPageThatHasGoneIsDropped() {
    ApiFixture& f = *fixture_;
    auto& server = *f.servers[0];
    server.script("/api_v2/user_info", ScriptedAnswer{.delay = std::chrono::milliseconds(200), .demo_body = true});
    auto api = f.client(ApiFixture::host(server));
    auto page = std::make_unique<QObject>();
    bool answered = false;
    userInfo(*api, 10001, page.get(), [&](auto) { answered = true; });
    QTRY_COMPARE(server.requests().size(), std::size_t{1});
    page.reset();
    QTest::qWait(600);
    QVERIFY(!answered);
  }

  // A service that accepts the request and stays silent: the call gives up after the
  // program's five seconds without an answer, as a network failure, long before the
  // late answer would come.
  void silentServiceTimesOut() {
    ApiFixture& f = *fixture_;
    auto& server = *f.servers[0];
    server.script("/api_v2/package_list", ScriptedAnswer{.delay = std::chrono::seconds(12), .demo_body = true});
    ClientSetup setup;
    setup.timeout = ApiClientOptions{}.timeout;
    auto api = f.client(ApiFixture::host(server), setup);
    QElapsedTimer waited;
    waited.start();
    const auto result =
        awaitCall<PackageList>([&](ApiHandler<PackageList> done) { packageList(*api, 10001, nullptr, done); });
    const qint64 elapsed = waited.elapsed();
    QVERIFY(result);
    QVERIFY(!*result);
    QCOMPARE(result->error(), KException::netErr);
    QCOMPARE(server.requests().size(), std::size_t{1});
    QVERIFY2(elapsed >= 4500 && elapsed < 12000, qPrintable(QString::number(elapsed)));
  }

  void startUpTakesSavedHosts() {
    // No server needed: initApiClient and rotateHost work on the lists alone.
    MemoryApiPreferences& prefs = fixture_->preferences;
    const QString ip = "https://10.0.0.1";
    prefs.mainHost = ip;
    prefs.backupHosts = QStringList{"https://a.test"};
    auto same = fixture_->client(ip);
    QCOMPARE(same->currentHost(), ip);
    QCOMPARE(same->backupHosts(), QStringList{"https://a.test"});

    prefs.mainHost = "https://m.test";
    prefs.backupHosts = QStringList{"https://m.test", "https://a.test", "https://b.test"};
    auto api = fixture_->client(ip);
    QCOMPARE(api->currentHost(), QString("https://m.test"));
    QCOMPARE(api->backupHosts(), (QStringList{"https://m.test", "https://a.test", "https://b.test", ip}));
    QVERIFY(api->rotateHost());
    QCOMPARE(api->currentHost(), ip);
    QCOMPARE(api->backupHosts(), (QStringList{"https://a.test", "https://b.test"}));
    QCOMPARE(prefs.mainHost, std::optional(ip));
    QCOMPARE(prefs.backupHostWrites, 0);  // rotation does not rewrite the saved list
  }

 private:
  std::unique_ptr<ApiFixture> fixture_;
};

QTEST_GUILESS_MAIN(ApiClientTest)
#include "api_client_test.moc"
