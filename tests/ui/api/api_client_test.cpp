// The account API client against real test account services on loopback: the envelope
// and failure kinds, the client certificate, pins, host rotation and host resolution.
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

#include "core/account/body_cipher.hpp"
#include "tests/ui/api/api_fixture.hpp"
#include "tests/ui/api/hostile_peer.hpp"
#include "ui/foundation/api/account_api.hpp"

using namespace kelvra::ui;
using namespace kelvra::ui::test;
using kelvra::test::ScriptedAnswer;
using kelvra::test::ServerCert;

namespace {

// Two layers come back: an empty optional when awaitCall's 30 s limit passes, otherwise a result
// holding either the response or a KException. Callers therefore check the optional before they
// look into the result.
std::optional<ApiResult<UserProfile>> fetchProfile(ApiClient& api) {
  return awaitCall<UserProfile>([&](ApiHandler<UserProfile> done) { userInfo(api, 10001, nullptr, done); });
}

// Used where the choice of host matters: a login that fails on one host goes on to backups and
// resolution, while a user_info call hands its first failure straight back, as the 500 row of the
// status table shows.
std::optional<ApiResult<LoginResult>> login(ApiClient& api) {
  return awaitCall<LoginResult>([&](ApiHandler<LoginResult> done) { tokenLogin(api, "demo-token", nullptr, done); });
}

// JSON written with ' for " (moc does not read raw strings).
std::string js(std::string text) {
  // Turns each apostrophe, also one inside a value, so a text passed in cannot carry an apostrophe
  // as data.
  std::replace(text.begin(), text.end(), '\'', '"');
  return text;
}

// Holds the same twelve keys as the profile in envelopeAndStatusMapping_data. Data lacking keys is
// refused as unknownErr there, so dropping one here could turn expected answers into failures.
const std::string kProfile =
    js("{'uid':1,'user_name':'u','nick_name':'n','email':'','inviter':'i','token':'t','role':3,'time':1,'flow':2,"
       "'pflow':3,'agent':false,'money':0}");

// `depth` nested arrays around a 1.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// Folds the outcomes into one text so that a single QCOMPARE covers them and a mismatch prints the
// failure kind. "answer" stands for a response with whatever code; a test that cares about the
// code has to look at it itself.
QString failureText(const std::optional<ApiResult<UserProfile>>& result) {
  if (!result) return QStringLiteral("no answer");
  return *result ? QStringLiteral("answer") : kExceptionText(result->error());
}

}  // namespace

// Qt Test runs each private slot as a test, with the rows of a matching _data slot where there is
// one. The tests share one set of servers and one preferences object, so a test first scripts the
// servers and fills the preferences, then builds its client, which reads the saved hosts on
// construction. The servers' request logs and the arrival list then show which hosts were asked,
// and in what order.
class ApiClientTest : public QObject {
  Q_OBJECT
 private slots:
  // Starts the servers once for the whole run. Their positions matter: tests address them by
  // index, and the same index is the prefix of each arrivals entry, so a new server belongs at the
  // end.
  void initTestCase() {
    fixture_ = std::make_unique<ApiFixture>();
    QVERIFY(fixture_->pki.ok());
    // With publicFiles false the handshake itself demands the client certificate, which
    // withoutClientCertificateTheHandshakeFails depends on.
    for (int i = 0; i < 4; ++i) fixture_->addServer(ServerCert::Trusted, false);
    fixture_->addServer(ServerCert::Rogue, false);  // index 4: a certificate of a CA nobody trusts
  }

  // Runs before each test and each data row, and undoes what the previous one left on the shared
  // fixture, so the tests pass in whatever order they run.
  void init() {
    for (auto& server : fixture_->servers) {
      server->clear_scripts();
      server->clear_requests();
      // Tests that take a server down do not bring it back themselves.
      server->set_dead(false);
    }
    fixture_->clearArrivals();
    // Clients write the hosts they settle on into the preferences. A main host left over from one
    // test would become the current host of the next test's client.
    fixture_->preferences = MemoryApiPreferences{};
  }

  void envelopeAndStatusMapping_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("envelope");  // empty: an answer body that is not cipher text
    QTest::addColumn<QString>("outcome");      // failure kind, or "code <n> msg <m> data <yes|no>"
    const QByteArray profile =
        R"({"uid":1,"user_name":"u","nick_name":"n","email":"","inviter":"i","token":"t","role":3,"time":1,"flow":2,"pflow":3,"agent":false,"money":0})";
    // The envelope says "ok" but the expected message is "success": when the data is read, the
    // envelope's own text is not passed on.
    QTest::newRow("code 0 with data") << 200 << R"({"code":0,"msg":"ok","data":)" + profile + "}"
                                      << "code 0 msg success data yes";
    // A code other than 0 is no failure by itself; it reaches the caller together with the data.
    QTest::newRow("code 5 with data") << 200 << R"({"code":5,"msg":"ok","data":)" + profile + "}"
                                      << "code 5 msg success data yes";
    // The number 7 is no profile, yet the answer stands: for this code the data is ignored and the
    // envelope's message is kept.
    QTest::newRow("code 1006, no data read") << 200 << QByteArray(R"({"code":1006,"msg":"token invalid","data":7})")
                                             << "code 1006 msg token invalid data no";
    // Unlike 1006, code 999 needs usable data, so null makes the whole answer a failure.
    QTest::newRow("code 999 with null data")
        << 200 << QByteArray(R"({"code":999,"msg":"x","data":null})") << "KException.unknownErr";
    QTest::newRow("data lacks a key") << 200 << QByteArray(R"({"code":0,"msg":"x","data":{"uid":1}})")
                                      << "KException.unknownErr";
    QTest::newRow("no code") << 200 << QByteArray(R"({"msg":"x","data":null})") << "KException.unknownErr";
    // The text "0" is not converted to a number.
    QTest::newRow("code is text") << 200 << QByteArray(R"({"code":"0","msg":"x","data":null})")
                                  << "KException.unknownErr";
    // The value is 2^64 - 1, which fits an unsigned 64-bit number but not a signed one; a plain
    // cast would give -1. It has to fail as a format error instead.
    QTest::newRow("code beyond 64 bits") << 200 << QByteArray(R"({"code":18446744073709551615,"msg":"x"})")
                                         << "KException.formatErr";
    // This row and the next three send the same envelope, so only the status differs: 2xx codes
    // other than 200 give serverInnerErr, 4xx and 5xx give netErr.
    QTest::newRow("204") << 204 << QByteArray(R"({"code":0})") << "KException.serverInnerErr";
    QTest::newRow("201") << 201 << QByteArray(R"({"code":0})") << "KException.serverInnerErr";
    QTest::newRow("500") << 500 << QByteArray(R"({"code":0})") << "KException.netErr";
    QTest::newRow("404") << 404 << QByteArray(R"({"code":0})") << "KException.netErr";
    QTest::newRow("not cipher text") << 200 << QByteArray() << "KException.netErr";
  }

  // Success and failure are both reduced to a text and compared with the row's outcome, so one
  // column serves for both kinds of row.
  void envelopeAndStatusMapping() {
    QFETCH(int, status);
    QFETCH(QByteArray, envelope);
    QFETCH(QString, outcome);
    auto& server = *fixture_->servers[0];
    ScriptedAnswer answer{.status = static_cast<unsigned>(status)};
    // The blanks and the exclamation mark lie outside the base64 alphabet.
    if (envelope.isEmpty()) answer.raw_body = "not base64 at all!";
    else answer.envelope = nlohmann::json::parse(envelope.toStdString());
    server.script("/api_v2/user_info", answer);
    auto api = fixture_->client(ApiFixture::host(server));
    auto result = fetchProfile(*api);
    QVERIFY(result);
    // The response below may only be read when there is one, so a failure is compared here and the
    // test ends.
    if (!*result) {
      QCOMPARE(kExceptionText(result->error()), outcome);
      return;
    }
    const auto& response = **result;
    // A missing message shows as "<null>", which keeps it apart from an empty one.
    QCOMPARE(QStringLiteral("code %1 msg %2 data %3")
                 .arg(response.code)
                 .arg(response.msg.value_or("<null>"))
                 .arg(response.data ? "yes" : "no"),
             outcome);
  }

  // Values that used to be written back out as JSON (and, nested deep enough, took the
  // program down) are read as texts or not at all; nesting past the limit is refused.
  void hostileEnvelopes_data() {
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("outcome");
    // Code 1006 needs no data, so in these rows the message is the only odd part. A message of the
    // wrong type is read as missing and the answer still counts.
    QTest::newRow("msg an object") << QByteArray::fromStdString(js("{'code':1006,'msg':{'a':[1]}}"))
                                   << "code 1006 msg <null>";
    QTest::newRow("msg a number") << QByteArray::fromStdString(js("{'code':1006,'msg':5}")) << "code 1006 msg <null>";
    // With the enclosing object that makes 61 levels, still under the nesting limit: the message
    // is dropped, the answer kept.
    QTest::newRow("msg 60 deep") << QByteArray((js("{'code':1006,'msg':") + nestedArrays(60) + "}").c_str())
                                 << "code 1006 msg <null>";
    QTest::newRow("msg 100,000 deep") << QByteArray((js("{'code':1006,'msg':") + nestedArrays(100000) + "}").c_str())
                                      << "KException.netErr";
    // Code 0 is one whose data gets read, so this puts the depth where a profile is expected; it
    // must be refused just like a deep message.
    QTest::newRow("data 100,000 deep") << QByteArray((js("{'code':0,'data':") + nestedArrays(100000) + "}").c_str())
                                       << "KException.netErr";
  }
  void hostileEnvelopes() {
    QFETCH(QByteArray, plain);
    QFETCH(QString, outcome);
    auto& server = *fixture_->servers[0];
    // The text is encrypted here instead of being handed over as a JSON envelope, so the client
    // receives exactly these characters and the test never has to build 100,000 nested values
    // itself.
    server.script("/api_v2/user_info", ScriptedAnswer{.raw_body = kelvra::account::encrypt_text(plain.toStdString())});
    auto api = fixture_->client(ApiFixture::host(server));
    auto result = fetchProfile(*api);
    QVERIFY(result);
    if (!*result) {
      QCOMPARE(kExceptionText(result->error()), outcome);
      return;
    }
    QCOMPARE(QStringLiteral("code %1 msg %2").arg((*result)->code).arg((*result)->msg.value_or("<null>")), outcome);
  }

  // The finger list mixes a text, an array 40 deep, an object and a number. Only the text may
  // become a pin, and the other entries must not make the login fail.
  void loginPinsAreTextsOnly() {
    auto& server = *fixture_->servers[0];
    // 32 characters, the length of an MD5 digest in hex, so the entry has the form of a real pin.
    const std::string pin(32, 'a');
    const std::string data = js("{'version':'1','secret':'s','user_info':") + kProfile + js(",'finger':['") + pin +
                             js("',") + nestedArrays(40) + js(",{'x':1},7]}");
    server.script("/api_v2/login",
                  ScriptedAnswer{.raw_body = kelvra::account::encrypt_text(js("{'code':0,'data':") + data + "}")});
    auto api = fixture_->client(ApiFixture::host(server));
    auto result = login(*api);
    QVERIFY(result && *result);
    QCOMPARE((*result)->data->finger, QStringList{QString::fromStdString(pin)});
  }

  // An answer over the cap ends as a network error as soon as the cap is passed; one
  // under it is read.
  void answersAreCappedInSize() {
    ApiFixture& f = *fixture_;
    // The peer shows the server certificate of the trusted test CA, so the handshake succeeds and
    // the failures below come from the size of the answer.
    HostilePeer peer(f.pki.server.cert, f.pki.server.key);
    auto options = f.options(peer.host());
    options.maxAnswerBytes = 1024 * 1024;
    options.deadline = std::chrono::seconds(120);  // only the cap can end the endless body in time
    ApiClient api(f.preferences, options, ApiFixture::device());
    // The pad is a key the client has no use for; it lets a valid answer grow to a chosen size.
    // Its length is counted before encryption.
    auto envelopeWithPad = [](std::size_t pad) {
      return QByteArray::fromStdString(kelvra::account::encrypt_text(
          js("{'code':0,'msg':'ok','pad':'") + std::string(pad, 'p') + js("','data':") + kProfile + "}"));
    };
    // 524,288 characters of pad leave half of the 1,048,576-byte cap for the envelope and for what
    // encryption adds.
    peer.body = envelopeWithPad(512 * 1024);
    QCOMPARE(failureText(fetchProfile(api)), QStringLiteral("answer"));
    // In whole numbers, 89,128,960 / 10 = 8,912,896, which is 8.5 times the cap even before
    // encryption.
    peer.body = envelopeWithPad(85 * 1024 * 1024 / 10);  // 8.5 MB: far over the cap, a valid answer otherwise
    QCOMPARE(failureText(fetchProfile(api)), QStringLiteral("KException.netErr"));

    peer.mode = HostilePeer::Mode::Endless;  // no length announced: cut off by the count
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failureText(fetchProfile(api)), QStringLiteral("KException.netErr"));
    // Cap and deadline both end in netErr, so only the time tells them apart: a call ended by the
    // deadline would take 120 s.
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));  // well before the deadline
  }

  // A body that trickles in never stays silent long enough for the silence limit; the
  // call's own deadline ends it.
  void aCallHasAnOverallDeadline() {
    // The silence limit is the fixture's default of 3 s. A byte every 100 ms keeps restarting it,
    // so it cannot be what ends this call.
    ApiFixture& f = *fixture_;
    HostilePeer peer(f.pki.server.cert, f.pki.server.key);
    peer.mode = HostilePeer::Mode::Trickle;
    peer.body = QByteArray(200, 'x');  // 20 s at a byte per 100 ms
    auto options = f.options(peer.host());
    options.deadline = std::chrono::milliseconds(1500);
    ApiClient api(f.preferences, options, ApiFixture::device());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failureText(fetchProfile(api)), QStringLiteral("KException.netErr"));
    // The bound lies between the 1.5 s deadline and the 20 s the body needs, with room for a slow
    // machine.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
  }

  // A connection accepted under the old pins is not used once a login replaced them.
  void newPinsDropKeptConnections() {
    // The peer shows the rogue certificate, so the pin is the only thing that lets the client in.
    // Once the pin is replaced, a further request can get through only over the connection that is
    // already open.
    ApiFixture& f = *fixture_;
    HostilePeer peer(f.pki.rogue.cert, f.pki.rogue.key);
    peer.body =
        QByteArray::fromStdString(kelvra::account::encrypt_text(js("{'code':0,'msg':'ok','data':") + kProfile + "}"));
    const QString rogueMd5 = QString::fromStdString(kelvra::test::certificate_file_md5(f.pki.rogue.cert));
    ApiClient api(f.preferences, f.options(peer.host(), {.pins = {rogueMd5}}), ApiFixture::device());
    QCOMPARE(failureText(fetchProfile(api)), QStringLiteral("answer"));
    // The second call is there to prove that connections are kept at all; without that, the check
    // after setPins would show nothing.
    QCOMPARE(failureText(fetchProfile(api)), QStringLiteral("answer"));
    QCOMPARE(peer.connections, 1);  // the connection is kept between calls
    // A well-formed digest that does not match the peer's certificate.
    api.setPins({QString(32, QLatin1Char('0'))});
    QCOMPARE(failureText(fetchProfile(api)), QStringLiteral("KException.netErr"));
    // Still two: the third call was refused before its request reached the peer. Had the old
    // connection been reused, no new handshake would have checked the pins and this would be 3.
    QCOMPARE(peer.requests, 2);
  }

  void requestsAreEncryptedJsonWithTheClientCertificate() {
    auto& server = *fixture_->servers[0];
    auto api = fixture_->client(ApiFixture::host(server));
    auto result = fetchProfile(*api);
    QVERIFY(result && *result);
    // Nothing is scripted, so the service's own answer comes back, carrying the uid that
    // fetchProfile asked for.
    QCOMPARE((*result)->data->uid, 10001);
    const auto log = server.requests();
    QCOMPARE(log.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(log[0].content_type), QStringLiteral("application/json"));
    QVERIFY(log[0].client_certificate);
    // Set only if the test service could read the body; it has to be checked before the next line
    // looks into it.
    QVERIFY(log[0].plain.has_value());
    QVERIFY(log[0].body != *log[0].plain);  // sent as cipher text
  }

  void withoutClientCertificateTheHandshakeFails() {
    auto& server = *fixture_->servers[0];
    // init() does not reset this counter, so the test compares with the value from before the
    // call.
    const int before = server.failed_handshakes();
    auto api = fixture_->client(ApiFixture::host(server), {.clientCertificate = false});
    QCOMPARE(failureText(fetchProfile(*api)), QStringLiteral("KException.netErr"));
    QVERIFY(server.requests().empty());
    // Only a rise is asked for, since the number of connection attempts is not what is tested.
    QVERIFY(server.failed_handshakes() > before);
  }

  void pinsDecideOnlyForCertificatesThatFailTheChecks() {
    ApiFixture& f = *fixture_;
    auto& rogue = *f.servers[4];
    const QString rogueHost = ApiFixture::host(rogue);
    const QString rogueMd5 = QString::fromStdString(rogue.certificate_md5());
    // Rules out an empty or cut-off digest, which would make the pinned case below meaningless.
    QCOMPARE(rogueMd5.size(), 32);

    auto unpinned = f.client(rogueHost);
    QCOMPARE(failureText(fetchProfile(*unpinned)), QStringLiteral("KException.netErr"));  // empty list: refused

    auto wrongPin = f.client(rogueHost, {.pins = {QString(32, QLatin1Char('0'))}});
    QCOMPARE(failureText(fetchProfile(*wrongPin)), QStringLiteral("KException.netErr"));
    // Both refusals came before a request was sent, so the server never saw the call's contents.
    QVERIFY(rogue.requests().empty());

    // One matching entry is enough, wherever it stands; the wrong pin comes first to show that it
    // does not end the search.
    auto pinned = f.client(rogueHost, {.pins = {QString(32, QLatin1Char('0')), rogueMd5}});
    QCOMPARE(failureText(fetchProfile(*pinned)), QStringLiteral("answer"));

    // A certificate that passes the checks needs no pin; an untrusted CA is refused
    // like a rogue certificate until a login's pins name it.
    auto trusted = f.client(ApiFixture::host(*f.servers[0]));
    QCOMPARE(failureText(fetchProfile(*trusted)), QStringLiteral("answer"));
    auto untrusting = f.client(ApiFixture::host(*f.servers[0]), {.trustTestCa = false});
    QCOMPARE(failureText(fetchProfile(*untrusting)), QStringLiteral("KException.netErr"));
    // Set on the client that was just refused: new pins take effect on its next call without
    // building a new client.
    untrusting->setPins({QString::fromStdString(f.servers[0]->certificate_md5())});
    QCOMPARE(failureText(fetchProfile(*untrusting)), QStringLiteral("answer"));
  }

  // Each failed try takes the last backup as the new current host and removes it from the list:
  // [A, B] becomes [A], then [].
  void rotationTakesBackupsFromTheEnd() {
    // Backups A, B and current C: C is dead, B answers 500, A answers.
    ApiFixture& f = *fixture_;
    auto& a = *f.servers[0];
    auto& b = *f.servers[1];
    auto& c = *f.servers[2];
    // Has to be set before the client is built, because the client loads its backups from the
    // preferences then.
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
    // The host in use is saved, so a later start begins with the one that worked.
    QCOMPARE(f.preferences.mainHost, std::optional(ApiFixture::host(a)));
    // C has index 2 and is missing because a dead server logs nothing. B (1) comes before A (0),
    // the reverse of their order in the list.
    QCOMPARE(f.arrivals(), (std::vector<std::string>{"1 /api_v2/login", "0 /api_v2/login"}));
  }

  // The order is the saved resolve host, the resource host, then the resolve host. A code other
  // than 0 and a failing status both pass the question on to the next source.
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
    // The resolver names itself first, so the same server answers the resolution and then the
    // login.
    const QStringList list{ApiFixture::host(resolver), ApiFixture::host(saved)};
    resolver.script("/domain/resolve", ScriptedAnswer::with_data({list[0].toStdString(), list[1].toStdString()}));
    auto api = f.client(ApiFixture::host(current), {}, ApiFixture::host(resource), ApiFixture::host(resolver));
    auto result = login(*api);
    QVERIFY(result && *result);
    QCOMPARE(f.arrivals(), (std::vector<std::string>{"1 /domain/resolve", "2 /domain/resolve", "3 /domain/resolve",
                                                     "3 /api_v2/login"}));
    QCOMPARE(api->currentHost(), list[0]);
    // The full list stays as backups, including the entry that became the current host. Rotation,
    // by contrast, removes the host it takes.
    QCOMPARE(api->backupHosts(), list);
    QCOMPARE(f.preferences.backupHosts, std::optional(list));
    QCOMPARE(f.preferences.mainHost, std::optional(list[0]));
    // Request 0 is the resolution and request 1 the login. The resolution may tell the service
    // about the device and nothing else.
    const auto body = resolver.requests()[0].plain.value_or("");
    QCOMPARE(keysOf(body), QStringList{"device_info"});
  }

  void resolutionSkipsAnEmptySavedHostAndStopsAtTheFirstCodeZero() {
    ApiFixture& f = *fixture_;
    auto& current = *f.servers[0];
    auto& resource = *f.servers[1];
    auto& resolver = *f.servers[2];
    // The setting is present but holds an empty string, which must count like no saved host.
    f.preferences.resolveHost = QString();
    // Code 0 settles the matter even without hosts: the third server is not asked, whereas code 7
    // in the test above moved on to the next source.
    resource.script("/domain/resolve", ScriptedAnswer::with_data(nlohmann::json::array()));  // code 0, empty list
    auto api = f.client(ApiFixture::host(current), {}, ApiFixture::host(resource), ApiFixture::host(resolver));
    // Starts as the opposite of the expected result, so the check below passes only if the handler
    // really reported false.
    bool installed = true;
    QEventLoop loop;
    api->resolveHosts(nullptr, [&](bool done) {
      installed = done;
      loop.quit();
    });
    loop.exec();
    QVERIFY(!installed);
    QCOMPARE(f.arrivals(), (std::vector<std::string>{"1 /domain/resolve"}));
    // A resolution that installs nothing leaves the current host as it was.
    QCOMPARE(api->currentHost(), ApiFixture::host(current));
  }

  void resolutionRefusesListsWithOtherThanHttpsAddresses() {
    ApiFixture& f = *fixture_;
    auto& resource = *f.servers[1];
    // The first entry would be usable on its own. The http address and the one with a path make
    // the client refuse the list as a whole, not just those two entries.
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
    // The refused list must not be saved either, or the next start would load it.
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
    // No backups and no saved resolve host are set, so a round consists of the current host, the
    // resource host and the resolve host.
    auto api =
        f.client(ApiFixture::host(*f.servers[0]), {}, ApiFixture::host(*f.servers[1]), ApiFixture::host(*f.servers[2]));
    auto result = awaitCall<NodeList>([&](ApiHandler<NodeList> done) { nodeList(*api, 10001, 3, nullptr, done); });
    QVERIFY(result && !*result);
    QCOMPARE(result->error(), KException::noneHostErr);
    std::vector<std::string> expected;
    // Three rounds of three requests give nine arrivals. The same order each time shows that a
    // failed resolution leaves the current host in place for the next try.
    for (int i = 0; i < 3; ++i)
      expected.insert(expected.end(), {"0 /api_v2/node_list", "1 /domain/resolve", "2 /domain/resolve"});
    QCOMPARE(f.arrivals(), expected);
  }

  // A 204 comes from a host that is up, so changing hosts would not help: the client asks the same
  // one again until its ten tries are used up, then reports noneHostErr.
  void answersThatAreNotTransportFailuresRetryTheSameHost() {
    ApiFixture& f = *fixture_;
    auto& server = *f.servers[0];
    // A working backup is on offer, so the empty request log at the end shows that the client
    // chose not to rotate.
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

  // The object passed with the call stands for the page that wants the answer; destroying it must
  // keep the handler from running.
  void anAnswerForAPageThatHasGoneIsDropped() {
    ApiFixture& f = *fixture_;
    auto& server = *f.servers[0];
    server.script("/api_v2/user_info", ScriptedAnswer{.delay = std::chrono::milliseconds(200), .demo_body = true});
    auto api = f.client(ApiFixture::host(server));
    auto page = std::make_unique<QObject>();
    bool answered = false;
    userInfo(*api, 10001, page.get(), [&](auto) { answered = true; });
    // Waits until the request has arrived. If the page went earlier, the test could pass simply
    // because nothing had been sent.
    QTRY_COMPARE(server.requests().size(), std::size_t{1});
    page.reset();
    // Three times the server's 200 ms delay, so the answer has had time to come back and be
    // dropped.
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
    // Takes the client's own default in place of the fixture's 3 s, since the program's real limit
    // is what gets measured.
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
    // A timed-out call is not sent a second time.
    QCOMPARE(server.requests().size(), std::size_t{1});
    // The lower bound allows some timer slack and rules out the fixture's 3 s; the upper bound is
    // the moment the late answer would arrive.
    QVERIFY2(elapsed >= 4500 && elapsed < 12000, qPrintable(QString::number(elapsed)));
  }

  void startUpTakesSavedHosts() {
    // No server needed: initApiClient and rotateHost work on the lists alone.
    MemoryApiPreferences& prefs = fixture_->preferences;
    const QString ip = "https://10.0.0.1";
    prefs.mainHost = ip;
    prefs.backupHosts = QStringList{"https://a.test"};
    // The saved main host is the built-in IP host, so the backup list is taken over unchanged.
    auto same = fixture_->client(ip);
    QCOMPARE(same->currentHost(), ip);
    QCOMPARE(same->backupHosts(), QStringList{"https://a.test"});

    prefs.mainHost = "https://m.test";
    prefs.backupHosts = QStringList{"https://m.test", "https://a.test", "https://b.test"};
    auto api = fixture_->client(ip);
    QCOMPARE(api->currentHost(), QString("https://m.test"));
    // With a different main host saved, the built-in IP host is added at the end. As rotation
    // takes from the end, it is the first one tried.
    QCOMPARE(api->backupHosts(), (QStringList{"https://m.test", "https://a.test", "https://b.test", ip}));
    QVERIFY(api->rotateHost());
    QCOMPARE(api->currentHost(), ip);
    // Two entries are gone: the IP host, now current, and m.test, the host just left. Otherwise
    // rotation could come back to the host that failed.
    QCOMPARE(api->backupHosts(), (QStringList{"https://a.test", "https://b.test"}));
    QCOMPARE(prefs.mainHost, std::optional(ip));
    QCOMPARE(prefs.backupHostWrites, 0);  // rotation does not rewrite the saved list
  }

 private:
  // Created in initTestCase and kept until the test object goes. Clients work on its preferences,
  // so they must not outlive it; here they are locals of the tests.
  std::unique_ptr<ApiFixture> fixture_;
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display. The moc include after it is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(ApiClientTest)
#include "api_client_test.moc"
