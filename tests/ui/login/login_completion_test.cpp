// Login completion against the test account service and the recording bridge: the two
// documents "setup" receives, the site-settings cache of a configuration version, the
// platform rule download and the "Inner Error" notice.
#include "ui/foundation/login/login_completion.hpp"
#include "core/account/body_cipher.hpp"
#include "tests/ui/api/api_fixture.hpp"
#include "tests/ui/api/hostile_peer.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/api/body_crypto.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/login/platform_rules.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

// Logs in against a test account server, hands the result to completeLogin and then inspects every
// trace it leaves: request paths, the rule and cache files, saved preferences, the route and the
// documents given to the bridge. LoginBench ties these together; its login() fetches a result
// which a test may alter before complete() uses it. Requests made by login() itself are cleared in
// between where paths are compared. This constant is the rule content placed on disk beforehand,
// so a test can tell a kept file from a replaced one.
const QByteArray kOldRules = "[Rule]\n# old\n";

// The marker makes an absent file differ from an empty one in a comparison.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first, since QFile does not. The bytes are flushed when the file
// object goes out of scope. It returns void because QVERIFY leaves with a plain return.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Gives the digest as lower-case hexadecimal text; the upper-case row of the rule test converts it
// afterwards.
std::string md5Of(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// One interface with a test account service behind its client.
struct LoginBench {
  // Members are built in this order: the server needs the fixture, the host text needs the server,
  // and the constructor body uses them all.
  ApiFixture api;
  kelvra::test::AccountServer& server = api.addServer(kelvra::test::ServerCert::Trusted, true);
  QString host = ApiFixture::host(server);
  TestApp app;
  ProxySettingsState settings;

  LoginBench() {
    app.useApiClient(api.options(host, {}, host, host), ApiFixture::device());
    // The scope keeps a pointer to this bench's own member, so a bench must stay where it was
    // built.
    app.scope.proxySettings = &settings;
  }

  QString rulePath() const { return QDir(app.files.rootPath()).filePath(QStringLiteral("acl/acl_platform.conf")); }
  // Version "1" gives conf/sys_conf_1.conf below the app's root folder.
  QString cachePath(const QString& version = QStringLiteral("1")) const {
    return QDir(app.files.rootPath()).filePath(QStringLiteral("conf/sys_conf_%1.conf").arg(version));
  }

  // Nothing is returned when the wait ends without an answer, when the answer holds no response or
  // when the response has no data, so callers need just one check.
  std::optional<LoginResult> login() {
    auto answer = awaitCall<LoginResult>(
        [&](auto done) { tokenLogin(*app.scope.api, QStringLiteral("demo-token"), nullptr, done); });
    if (!answer || !*answer || !(*answer)->data) return std::nullopt;
    return *(*answer)->data;
  }

  // Waits up to 30 seconds for the callback. A completion that never reports gives an empty
  // optional, which fails the comparison with any expected outcome.
  std::optional<LoginCompletion> complete(const LoginResult& result) {
    std::optional<LoginCompletion> outcome;
    completeLogin(app.scope, result, app.window.get(), [&](LoginCompletion done) { outcome = done; });
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 30000)) return std::nullopt;
    return outcome;
  }

  // Paths of the requests since the last clear.
  QStringList paths() const {
    // Kept in the order the server recorded them, so comparing the whole list checks order and
    // count together.
    QStringList paths;
    for (const auto& request : server.requests()) paths << QString::fromStdString(request.target);
    return paths;
  }

  QVariantMap lastSetup() const {
    const auto calls = app.bridge.callsOf(QStringLiteral("setup"));
    // With no call recorded the map is empty, and the fields read from it are empty strings.
    return calls.isEmpty() ? QVariantMap() : calls.last().argument.toMap();
  }

  // The site settings of the demo account with another rule digest or address.
  void scriptRules(const std::string& md5, const std::string& url = {}) {
    const std::string base = server.ip_url();
    // The digest and address come from the arguments; an empty address means the demo rule file on
    // this same server. The backup list names the server too, so a fallback stays local.
    nlohmann::ordered_json data = {
        {"sys",
         {{"email", "support@kelvra.test"}, {"telegram", "@kelvra_demo"}, {"web_side", "https://www.kelvra.test"}}},
        {"backup", {base}},
        {"acl", {{"url", url.empty() ? base + "/files/acl_platform.conf" : url}, {"md5", md5}}},
        {"dns", {{"secure", "doh://223.5.5.5:443#dns.alidns.com"}, {"bare", "180.76.76.76"}}}};
    server.script("/api_v2/settings/site", kelvra::test::ScriptedAnswer::with_data(data));
  }

  std::string demoRules() {
    std::string rules;
    // The demo account is only reachable inside the callback, so the rules are copied out.
    server.with_demo([&](kelvra::test::DemoAccount& demo) { rules = demo.platform_rules(); });
    return rules;
  }
};

}  // namespace

class LoginCompletionTest : public QObject {
  Q_OBJECT
 private slots:
  void firstLoginFetchesThenTheCacheServes() {
    LoginBench bench;
    // Both choices are saved before completion, because the "config" document compared below has
    // to carry them.
    bench.app.preferences->saveProxyMode(ProxyMode::GLOBAL_PROXY);
    bench.app.preferences->saveDnsChoice(QStringLiteral("baidu"));
    const auto result = bench.login();
    QVERIFY(result);
    // Drops the request made by login(), so that the list below holds only what the completion
    // asked for.
    bench.server.clear_requests();

    QCOMPARE(bench.complete(*result), LoginCompletion::Home);
    // "/home" lands on the desktop home page (no connection runs).
    QCOMPARE(bench.app.scope.router->locations(), QStringList{"/desktop_home"});
    QCOMPARE(bench.app.preferences->readToken(), QStringLiteral("demo-token"));
    QCOMPARE(bench.app.scope.api->pins(), result->finger);
    QCOMPARE(bench.app.account.profile()->uid, result->userInfo.uid);
    // One host resolution, one site-settings request, one rule download.
    QCOMPARE(bench.paths(), QStringList({"/domain/resolve", "/api_v2/settings/site", "/files/acl_platform.conf"}));
    QCOMPARE(readAll(bench.rulePath()), QByteArray::fromStdString(bench.demoRules()));
    // The rule file must be alone in its folder, which shows that no partial download is left
    // beside it.
    QCOMPARE(QDir(QFileInfo(bench.rulePath()).path()).entryList(QDir::Files), QStringList{kPlatformRuleFile});

    // "env": the environment document under the body cipher.
    const QVariantMap setup = bench.lastSetup();
    const auto env = kelvra::account::decrypt_text(setup.value("env").toString().toStdString());
    QVERIFY(env);
    const auto& profile = result->userInfo;
    // The comparison is made on the dumped text, so key order matters; ordered_json keeps the keys
    // as they are written here.
    const nlohmann::ordered_json expectedEnv = {
        {"host", bench.app.scope.api->currentHost().toStdString()},
        {"rpath", bench.app.files.rootPath().toStdString()},
        {"token", "demo-token"},
        {"user", {{"uid", profile.uid}, {"flow", profile.flow}, {"pflow", profile.pflow}}},
        {"device", deviceInfoJson(ApiFixture::device())}};
    QCOMPARE(QString::fromStdString(*env), QString::fromStdString(expectedEnv.dump()));

    // "config": the saved proxy mode and DNS choice, the client's host, the site's DNS.
    QString expectedConfig =
        QString::fromUtf8(readAll(KELVRA_UI_TESTS_DIR "/login/expected_login_config.json")).trimmed();
    // The host is known only at run time, so the expected file carries a placeholder for it.
    expectedConfig.replace(QStringLiteral("${HOST}"), bench.host);
    QCOMPARE(setup.value("config").toString(), expectedConfig);

    // The cache holds the fetched settings, sealed.
    const auto cached = decryptText(QString::fromLatin1(readAll(bench.cachePath())));
    // The file must open with the body cipher before its content is looked at; plain settings on
    // disk would fail here.
    QVERIFY(cached);
    QVERIFY(cached->contains(QStringLiteral("support@kelvra.test")));

    // Second login of the version, with a fresh settings state: no request at all, the
    // same documents, and the cached backup hosts saved.
    bench.server.clear_requests();
    // Emptied so that the backup host found afterwards can only come from the second completion.
    bench.app.preferences->saveBackupHosts({});
    // A new state holds nothing from the first login, so the address checked at the end must have
    // been read from the cache.
    ProxySettingsState fresh;
    bench.app.scope.proxySettings = &fresh;
    QCOMPARE(bench.complete(*result), LoginCompletion::Home);
    // Not even the host resolution is repeated.
    QCOMPARE(bench.paths(), QStringList());
    QCOMPARE(bench.lastSetup().value("config").toString(), expectedConfig);
    QCOMPARE(bench.app.preferences->readBackupHosts(), QStringList{bench.host});
    QCOMPARE(fresh.siteSettings().sys.email, QStringLiteral("support@kelvra.test"));
  }

  void platformRuleFile_data() {
    // The word picks which digest and address the site settings name. The other columns expect
    // whether the rule file changes, whether the main test server saw the download, and whether
    // the settings cache survives.
    QTest::addColumn<QString>("digest");  // right, upper, wrong, local, http
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<bool>("cacheKept");
    QTest::newRow("new digest") << "right" << true << true << true;
    QTest::newRow("digest in upper case") << "upper" << true << true << true;
    // The file is fetched, but its digest does not match, so the old rules stay and the cache is
    // dropped.
    QTest::newRow("wrong digest") << "wrong" << false << true << false;
    // The named digest is that of the rules already on disk, so nothing has to be fetched and the
    // cache stays.
    QTest::newRow("local file current") << "local" << false << false << true;
    // The address is turned down before any request is made: the server sees none.
    QTest::newRow("plain http address") << "http" << false << false << false;
    // The account client's certificate is for the account service only: a rule server
    // that insists on it gets no download.
    QTest::newRow("server wants the client certificate") << "client-cert" << false << false << false;
    // Expected as not downloaded because the request goes to another peer, whose traffic is not in
    // the main server's list.
    QTest::newRow("endless body") << "endless" << false << false << false;
  }
  void platformRuleFile() {
    QFETCH(QString, digest);
    QFETCH(bool, replaced);
    QFETCH(bool, downloaded);
    QFETCH(bool, cacheKept);
    LoginBench bench;
    // Written in every row, so a failed update can be seen to leave these bytes untouched.
    writeFile(bench.rulePath(), kOldRules);
    const std::string rules = bench.demoRules();
    if (digest == "right") bench.scriptRules(md5Of(rules));
    if (digest == "upper") bench.scriptRules(QString::fromStdString(md5Of(rules)).toUpper().toStdString());
    if (digest == "wrong") bench.scriptRules(md5Of("other"));
    // Taken from the old rules themselves, which makes the local file count as current.
    if (digest == "local") bench.scriptRules(md5Of(kOldRules.toStdString()));
    if (digest == "http")
      bench.scriptRules(md5Of(rules),
                        "http://127.0.0.1:" + std::to_string(bench.server.port()) + "/files/acl_platform.conf");
    // Created in every row, though only one points at it, so the check that it recorded no request
    // can run each time.
    kelvra::test::AccountServer& strict = bench.api.addServer(kelvra::test::ServerCert::Trusted, false);
    if (digest == "client-cert") bench.scriptRules(md5Of(rules), strict.ip_url() + "/files/acl_platform.conf");
    // It uses the fixture's own server certificate and key, and differs from the normal server in
    // a body that does not end.
    HostilePeer endless(bench.api.pki.server.cert, bench.api.pki.server.key);
    endless.mode = HostilePeer::Mode::Endless;
    if (digest == "endless") bench.scriptRules(md5Of(rules), endless.url("/rules").toString().toStdString());
    const auto result = bench.login();
    QVERIFY(result);
    bench.server.clear_requests();

    QCOMPARE(bench.complete(*result), LoginCompletion::Home);
    QCOMPARE(readAll(bench.rulePath()), replaced ? QByteArray::fromStdString(rules) : kOldRules);
    QCOMPARE(bench.paths().contains("/files/acl_platform.conf"), downloaded);
    QVERIFY(strict.requests().empty());
    for (const auto& request : bench.server.requests())
      if (request.target == "/files/acl_platform.conf") QVERIFY(!request.client_certificate);
    // A failed download is said, with the reason; the previous rules stay in use.
    const bool downloadFailed = !replaced && digest != "local";
    auto* notice = bench.app.window->findChild<QWidget*>("rulesNotUpdatedDialog");
    // The "local" row also keeps the old file, but there nothing went wrong, so it must show no
    // notice. The other rows that keep it must show one.
    QCOMPARE(notice != nullptr, downloadFailed);
    if (notice) {
      QStringList texts;
      for (auto* label : notice->findChildren<QLabel*>()) texts << label->text();
      QVERIFY2(texts.join('\n').contains("The platform rules could not be updated ("), qPrintable(texts.join('\n')));
    }
    // The cached settings outlive the login only in the rows where the rule file on disk matches
    // the digest they name.
    QCOMPARE(QFile::exists(bench.cachePath()), cacheKept);
    QCOMPARE(QDir(QFileInfo(bench.rulePath()).path()).entryList(QDir::Files), QStringList{kPlatformRuleFile});
    // A failed rule update does not hold up the login: the service is still set up, and exactly
    // once.
    QCOMPARE(bench.app.bridge.callsOf("setup").size(), 1);
  }

  // A cache that does not decrypt is deleted and the login still reaches "setup"; a
  // version that cannot name a file fetches without caching.
  void unusableCacheOrVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("garbageCache");
    QTest::addColumn<bool>("fetched");
    // No request for the site settings is expected here, although the cache gives nothing usable.
    QTest::newRow("cache does not decrypt") << "1" << true << false;
    // Put into the cache name, this version would lead out of the conf folder, so the settings are
    // fetched but not stored.
    QTest::newRow("version with a path") << "../../x" << false << true;
  }
  void unusableCacheOrVersion() {
    QFETCH(QString, version);
    QFETCH(bool, garbageCache);
    QFETCH(bool, fetched);
    LoginBench bench;
    if (garbageCache) writeFile(bench.cachePath(version), "not cipher text");
    auto result = bench.login();
    QVERIFY(result);
    // Replaces the version the server sent, since the cache name is formed from it.
    result->version = version;
    bench.server.clear_requests();

    QCOMPARE(bench.complete(*result), LoginCompletion::Home);
    QCOMPARE(bench.paths().contains("/api_v2/settings/site"), fetched);
    // Covers both rows: the unreadable file is gone and no new one was written. A missing folder
    // gives the same empty list.
    QCOMPARE(QDir(QDir(bench.app.files.rootPath()).filePath("conf")).entryList(QDir::Files), QStringList());
    QCOMPARE(bench.app.bridge.callsOf("setup").size(), 1);
  }

  // A later login whose answer carries an empty secret hands the service the secret of
  // the earlier login; with no earlier one, the token is "".
  void emptySecretKeepsTheEarlierOne() {
    // Reads the token back out of the last "env" document. The two markers keep a document that
    // does not decrypt, or has no token text, apart from a token that is really empty.
    const auto tokenSent = [](const LoginBench& bench) {
      const auto env = kelvra::account::decrypt_text(bench.lastSetup().value("env").toString().toStdString());
      if (!env) return QString("<no env>");
      // The last argument turns exceptions off; text that does not parse gives a discarded value,
      // which is not an object and so ends in the marker.
      const auto json = nlohmann::json::parse(*env, nullptr, false);
      return json.is_object() && json["token"].is_string() ? QString::fromStdString(json["token"].get<std::string>())
                                                           : QString("<no token>");
    };
    {
      LoginBench bench;
      auto result = bench.login();
      QVERIFY(result);
      result->secret = "first-secret";
      QCOMPARE(bench.complete(*result), LoginCompletion::Home);
      QCOMPARE(tokenSent(bench), QString("first-secret"));
      // The same result is completed again with only the secret removed, so the token sent next
      // must come from what the first completion kept.
      result->secret.clear();
      QCOMPARE(bench.complete(*result), LoginCompletion::Home);
      // Two calls prove that the token below is read from the second setup and not from the first
      // one again.
      QCOMPARE(bench.app.bridge.callsOf("setup").size(), 2);
      QCOMPARE(tokenSent(bench), QString("first-secret"));
    }
    // A new bench has seen no completion, so there is no earlier secret to fall back on.
    LoginBench fresh;
    auto none = fresh.login();
    QVERIFY(none);
    none->secret.clear();
    QCOMPARE(fresh.complete(*none), LoginCompletion::Home);
    QCOMPARE(tokenSent(fresh), QString(""));
  }

  void refusedSetupShowsInnerError_data() {
    QTest::addColumn<QVariant>("answer");
    // A refusal and a missing answer are different values from the host, yet both must end in the
    // same notice.
    QTest::newRow("false") << QVariant(false);
    QTest::newRow("null") << QVariant();
  }
  void refusedSetupShowsInnerError() {
    QFETCH(QVariant, answer);
    LoginBench bench;
    // The reply is fixed before completion starts, as the bridge is asked during it.
    bench.app.bridge.answer("setup", answer);
    const auto result = bench.login();
    QVERIFY(result);
    inEachLanguage([&](Language language) {
      // Each round starts from the login page again, so the location check shows that this
      // completion did not move on to the home page.
      bench.app.scope.router->open(QStringLiteral("/login"));
      QCOMPARE(bench.complete(*result), LoginCompletion::InnerError);
      QCOMPARE(bench.app.scope.router->locations(), QStringList{"/login"});
      LoadingOverlay& overlay = *bench.app.scope.overlay;
      QCOMPARE(overlay.currentKind(), NoticeKind::ShortError);
      QCOMPARE(overlay.currentText(),
               language == Language::Chinese ? QStringLiteral("内部异常") : QStringLiteral("Inner Error"));
      // Both rows show the same notice, so the picture is taken in just one of them.
      if (QTest::currentDataTag() == QByteArray("false")) saveScreenshot(bench.app.window.get(), "login_inner_error");
    });
  }
};

QTEST_MAIN(LoginCompletionTest)
#include "login_completion_test.moc"
