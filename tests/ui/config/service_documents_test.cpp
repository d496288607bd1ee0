// The service documents as the interface writes them: key order, defaults, DNS
// presets, the proxy settings state, and the environment under the body cipher.
#include "core/account/body_cipher.hpp"
#include "core/routing/route.hpp"
#include "ui/foundation/config/config.hpp"
#include "ui/foundation/config/outbound.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/config/surface_env.hpp"

#include <QFile>

#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace kelvra::ui;

namespace {

// A file that can't be opened gives an empty string, so the compare using it fails instead of the
// helper. Trimming removes a final line break, which the written JSON doesn't have.
QString readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).trimmed();
}

// Builds equal sources on every call, so the same settings can be loaded twice. One backup host
// has a port and the other has none, to cover both forms.
ProxySettingsSources sampleSources() {
  ProxySettingsSources sources;
  sources.proxy_mode = ProxyMode::GLOBAL_PROXY;
  sources.dns_choice = QStringLiteral("baidu");
  sources.run_mode = WindowsRunMode::Tun;
  sources.current_host = QStringLiteral("https://api.example.test");
  sources.backup_hosts = {QStringLiteral("https://b1.example.test:8443"), QStringLiteral("https://b2.example.test")};
  return sources;
}

}  // namespace

// Documents are compared as whole strings, not as parsed JSON: key order is part of what is
// checked, and a default JSON object would sort its keys and lose it.
class ServiceDocumentsTest : public QObject {
  Q_OBJECT
 private slots:
  void freshConfig() {
    // Besides the order this pins the defaults, and that an unset value is written as null and not
    // left out.
    const QString expected(
        "{\"log\":{\"level\":\"debug\",\"output\":\"console\"},\"acl\":{\"main_rule_name\":\"acl_auto_white.conf\","
        "\"manual_rule_name\":\"acl_manual.conf\",\"platform_rule_name\":\"acl_platform.conf\","
        "\"geoip_name\":\"geoip-cn-private.mmdb\"},\"dns\":{\"platform\":{\"secure\":\"doh://"
        "223.5.5.5:443#dns.alidns.com\","
        "\"bare\":\"114.114.114.114\"},\"setting\":null,\"local_dns\":{\"mode\":2,\"strategy\":\"fake_dns\"}},"
        "\"ctl\":{\"report_flow\":true,\"report_log\":false,\"proxy_mode\":3}}");
    QCOMPARE(configJson(defaultConfig()), expected);
  }

  void loadedConfigEqualsTheCheckedInDocument() {
    ProxySettingsState state;
    state.loadProxySettings(sampleSources());
    state.loadProxySettings(sampleSources());  // a second load adds no duplicate host
    // A fresh config has report_flow set to true, so turning it off shows that a later change to
    // the state's own config reaches the document.
    setReportFlow(state.config(), false);
    QCOMPARE(state.runMode(), WindowsRunMode::Tun);
    // The folder is a string literal set by the build, which is why the file name can simply be
    // joined to it.
    QCOMPARE(configJson(state.config()), readFile(KELVRA_UI_TESTS_DIR "/config/expected_config.json"));
  }

  // The number the interface writes for each mode, handed to the engine's own mode
  // handling: what happens to a destination a DIRECT rule matches and to one no rule
  // matches ("country" when the engine then asks where a domain resolves to).
  void proxyModesMeanToTheEngineWhatTheLabelsSay_data() {
    QTest::addColumn<ProxyMode>("mode");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("directRuleHit");
    QTest::addColumn<QString>("miss");
    // Global sends even a DIRECT match through the proxy. The direct mode shares its label with
    // the white list mode, so the label alone doesn't tell them apart, but their results for a
    // miss do.
    QTest::newRow("global") << ProxyMode::GLOBAL_PROXY << "Global Proxy" << "proxy" << "proxy";
    QTest::newRow("white") << ProxyMode::AUTO_WHITE << "Branch Base Rule" << "direct" << "proxy";
    QTest::newRow("direct") << ProxyMode::DIRECT << "Branch Base Rule" << "direct" << "direct";
    QTest::newRow("dns") << ProxyMode::AUTO_DNS << "Branch Base DNS" << "direct" << "country";
  }
  void proxyModesMeanToTheEngineWhatTheLabelsSay() {
    QFETCH(ProxyMode, mode);
    QFETCH(QString, label);
    QFETCH(QString, directRuleHit);
    QFETCH(QString, miss);
    QCOMPARE(proxyModeLabel(mode).english, label);
    Config config;
    config.ctl.proxy_mode = mode;
    // With false as the last argument a parse error gives a discarded value and no exception; the
    // object check below then fails the test.
    const auto written = nlohmann::json::parse(configJson(config).toStdString(), nullptr, false);
    // The object check comes first, because looking up a key in something that is not an object is
    // not allowed.
    QVERIFY(written.is_object() && written["ctl"]["proxy_mode"].is_number_integer());
    // The number is taken from the written JSON and not from the enum, so a change in how modes
    // are written would show up in the engine's answers.
    const auto number = static_cast<std::int8_t>(written["ctl"]["proxy_mode"].get<int>());
    // An empty answer means that no policy is settled yet and the country has to be asked.
    const auto name = [](std::optional<kelvra::rules::RulePolicy> policy) {
      if (!policy) return QString("country");
      switch (*policy) {
        case kelvra::rules::RulePolicy::Proxy: return QString("proxy");
        case kelvra::rules::RulePolicy::Direct: return QString("direct");
        case kelvra::rules::RulePolicy::Reject: return QString("reject");
      }
      // Reached only by a value outside the three policies. The switch has no default, so a
      // compiler can warn when a policy is added.
      return QString("?");
    };
    QCOMPARE(name(kelvra::routing::apply_proxy_mode(number, kelvra::rules::RulePolicy::Direct)), directRuleHit);
    // An empty input stands for a destination that no rule matched.
    QCOMPARE(name(kelvra::routing::apply_proxy_mode(number, std::nullopt)), miss);
    // A rejected destination stays rejected in every mode.
    QCOMPARE(name(kelvra::routing::apply_proxy_mode(number, kelvra::rules::RulePolicy::Reject)), QString("reject"));
  }

  void dnsPresets_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("secure");
    QTest::addColumn<QString>("bare");
    QTest::newRow("ali") << "ali" << "doh://223.5.5.5:443#dns.alidns.com" << "223.5.5.5";
    QTest::newRow("tencent") << "tencent" << "doh://1.12.12.12:443#1.12.12.12" << "119.29.29.29";
    QTest::newRow("baidu shares tencent's secure") << "baidu" << "doh://1.12.12.12:443#1.12.12.12" << "180.76.76.76";
    QTest::newRow("qihoo") << "qihoo" << "doh://101.226.4.6:443#doh.360.cn" << "101.226.4.6";
    QTest::newRow("cloudflare") << "cloudflare" << "doh://1.1.1.1:443#cloudflare-dns.com" << "1.1.1.1";
    // Keys are matched with their case, so "Ali" is unknown. It gets the secure server of "ali"
    // but another bare one, the same pair a fresh config carries.
    QTest::newRow("unknown") << "Ali" << "doh://223.5.5.5:443#dns.alidns.com" << "114.114.114.114";
  }
  void dnsPresets() {
    QFETCH(QString, key);
    QFETCH(QString, secure);
    QFETCH(QString, bare);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(dnsPreset(key), (DnsPair{secure, bare}));
  }

  void settersNotifyOnlyWhereScreensListen() {
    ProxySettingsState state;
    QSignalSpy modes(&state, &ProxySettingsState::proxyModeChanged);
    QSignalSpy runs(&state, &ProxySettingsState::runModeChanged);
    state.setProxyMode(ProxyMode::AUTO_WHITE);
    QList<WindowsRunMode> saved;
    // The callback gets the new mode to store and runs inside applyRunMode. The spy is still empty
    // at that point, which proves the order; saving after the signal would let listeners act on a
    // mode not yet stored.
    state.applyRunMode(WindowsRunMode::Tun, [&](WindowsRunMode m) {
      saved.append(m);
      QCOMPARE(runs.size(), 0);  // saved before it is announced
    });
    QCOMPARE(modes.size(), 1);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(saved, QList<WindowsRunMode>{WindowsRunMode::Tun});
    // The mode has to land in the config as well, since that is what the document is written from.
    QCOMPARE(state.config().ctl.proxy_mode, ProxyMode::AUTO_WHITE);
  }

  // The first merge brings a fetch without a version, the second one with it. The other parts
  // checked here take the fetched values.
  void siteSettingsMerge() {
    SiteSettings target = defaultSiteSettings();
    target.version = VersionInfo{"linux", "1.0", "", "", ""};
    target.backup = {"https://old.example.test"};
    SiteSettings fetched = defaultSiteSettings();
    fetched.sys.email = "help@example.test";
    fetched.backup = {"https://b1.example.test", "https://b2.example.test"};
    fetched.acl = {"https://rules.example.test/p.conf", "0123"};
    fetched.dns = {"doh://127.0.0.1:443#x.test", "127.0.0.2"};
    fetched.control.riskNotify = true;
    mergeSiteSettings(target, fetched);
    QCOMPARE(target.version->version, QString("1.0"));  // a fetch without a version keeps ours
    // The list is replaced and not extended: the one old host is gone and the two fetched ones
    // remain.
    QCOMPARE(target.backup, fetched.backup);
    QCOMPARE(target.acl, fetched.acl);
    QCOMPARE(target.dns, fetched.dns);
    QCOMPARE(target.sys.email, QString("help@example.test"));
    QVERIFY(target.control.riskNotify);
    fetched.version = VersionInfo{"linux", "2.0", "", "", ""};
    mergeSiteSettings(target, fetched);
    // A version that is present does replace ours, so only an absent one is passed over.
    QCOMPARE(target.version->version, QString("2.0"));
  }

  void outbounds() {
    const QString shared(
        "{\"id\":12,\"tag\":\"s_12\",\"settings\":\"ss://"
        "a@h:1\",\"type\":\"share\",\"name\":\"Tokyo\",\"contry\":\"jp\"}");
    const QString special(
        "{\"id\":3,\"tag\":\"p_3\",\"settings\":\"ss://b@h:2\",\"type\":\"special\",\"name\":\"Gold "
        "package\",\"contry\":\"us\"}");
    QCOMPARE(outboundJson(sharedNodeOutbound(12, "ss://a@h:1", "Tokyo", "jp")), shared);
    QCOMPARE(outboundJson(specialLineOutbound(3, "ss://b@h:2", "Gold package", "us")), special);
  }

  void environmentDecryptsToItsDocument() {
    SurfaceEnv env;
    env.host = "https://api.example.test";
    env.rpath = "/home/u/.local/share/kelvra";
    env.token = "secret-token";
    env.user = {7, 51200, -1};
    // The device information is given as JSON text but must appear in the result as a nested
    // object under "device", not as a quoted string, with its keys in the order given.
    env.device_info =
        "{\"did\":\"d1\",\"host\":\"pc|0\",\"version\":\"12\",\"app_version\":\"1.0.0\",\"app_sign\":null,\"platform\":"
        "\"linux\"}";
    kelvra::account::BodyKey key{};
    // One key serves both directions; the test uses the same one to encrypt and to decrypt.
    key.fill(0x5a);
    auto cipher = encryptedSurfaceEnv(env, key);
    QVERIFY(cipher);
    // Only the decrypted text is compared, so the test doesn't depend on what the encrypted form
    // looks like. Each step is checked for success before its value is read.
    auto plain = kelvra::account::decrypt_text(cipher->toStdString(), key);
    QVERIFY(plain);
    const QString expected(
        "{\"host\":\"https://api.example.test\",\"rpath\":\"/home/u/.local/share/kelvra\",\"token\":\"secret-token\","
        "\"user\":{\"uid\":7,\"flow\":51200,\"pflow\":-1},\"device\":{\"did\":\"d1\",\"host\":\"pc|0\",\"version\":"
        "\"12\","
        "\"app_version\":\"1.0.0\",\"app_sign\":null,\"platform\":\"linux\"}}");
    QCOMPARE(QString::fromStdString(*plain), expected);
    // Device information that doesn't parse gives an error of its own instead of a document with a
    // broken part. The rest of the environment is unchanged, so nothing else can be the cause.
    env.device_info = "not json";
    QCOMPARE(encryptedSurfaceEnv(env, key).error(), SurfaceEnvError::BadDeviceInfo);
  }
};

// Signals and spies work without a GUI, so a core application is enough.
QTEST_GUILESS_MAIN(ServiceDocumentsTest)
#include "service_documents_test.moc"
