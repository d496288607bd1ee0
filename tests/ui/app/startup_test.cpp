// Start-up: the device id rule, the order of the steps, and the window's options.
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/app/app_window.hpp"
#include "ui/foundation/app/kelvra_app.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/config/outbound.hpp"

#include <QRegularExpression>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

// Starts a KelvraApp on a scripted bridge and account service and checks the device id, the window
// and the wiring it ends up with. The app arrives through a callback, so startApp runs the event
// loop for up to 5 s and aborts the program if nothing comes. Tests create a FakeHostServices
// before the start and keep it alive; openPreferences opens the file in its folder, to plant
// values beforehand or to read back what the start saved.
std::unique_ptr<KelvraApp> startApp(RecordingBridge& bridge, ScriptedAccountService& service, StartupHooks hooks = {}) {
  std::unique_ptr<KelvraApp> app;
  KelvraApp::start(bridge, service, std::move(hooks),
                   [&](std::unique_ptr<KelvraApp> started) { app = std::move(started); });
  if (!QTest::qWaitFor([&] { return app != nullptr; }, 5000)) qFatal("start-up did not finish");
  return app;
}

// Builds a new Preferences at each call, so a value read here comes from the stored file and not
// from the object the app holds.
Preferences openPreferences(const FakeHostServices& host) {
  return Preferences(host.configFolder() + "/preferences.ini", testBodyKey());
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  void savedTokenKeepsTheSavedUuid() {
    FakeHostServices host;
    {
      // The inner scope ends this object before the start, so the planted values are in place when
      // start-up reads them.
      auto prefs = openPreferences(host);
      prefs.saveToken("tok");
      prefs.saveUuid("saved-id");
    }
    RecordingBridge bridge;
    bridge.answer("did", QVariant("host-id"));
    ScriptedAccountService service;
    bool flag = false;
    QString idSeen;
    // The hook is handed a continuation; calling it at once lets the start go on.
    auto app = startApp(bridge, service, {[&](bool hasToken, const QString& id, std::function<void()> ready) {
                          flag = hasToken;
                          idSeen = id;
                          ready();
                        }});
    QVERIFY(flag);
    QCOMPARE(idSeen, QString("saved-id"));
    // With a token the saved id is final, so the host is not even asked.
    QVERIFY(bridge.callsOf("did").isEmpty());
  }

  void withoutTokenTheHostsIdReplacesTheSavedOne() {
    FakeHostServices host;
    openPreferences(host).saveUuid("old-id");
    RecordingBridge bridge;
    bridge.answer("did", QVariant("host-id"));
    ScriptedAccountService service;
    auto app = startApp(bridge, service);
    QCOMPARE(app->deviceId(), QString("host-id"));
    // The new id must also replace "old-id" in the file.
    QCOMPARE(openPreferences(host).readSavedUuid().value(), QString("host-id"));
  }

  void nullDidGivesAFreshUuidId() {
    FakeHostServices host;
    RecordingBridge bridge;  // "did" answers null
    ScriptedAccountService service;
    auto app = startApp(bridge, service);
    static const QRegularExpression form("^uuid[0-9a-f]{32}$");
    QVERIFY2(form.match(app->deviceId()).hasMatch(), qPrintable(app->deviceId()));
    // "uuid" and 32 hex digits make 36 characters. The length is checked too because "$" also
    // matches before a final newline.
    QCOMPARE(app->deviceId().size(), 36);
    QCOMPARE(openPreferences(host).readSavedUuid().value(), app->deviceId());
    // A failed call is handled like a null answer. The id saved by the first start is not reused,
    // since there is still no token.
    bridge.answer("did", std::unexpected(BridgeFailure{"no such method"}));
    auto second = startApp(bridge, service);
    QVERIFY(second->deviceId() != app->deviceId());  // a new id at every start without a token
  }

  void theWindowOpensAtItsSizeOnTheSplash() {
    FakeHostServices host;
    RecordingBridge bridge;
    ScriptedAccountService service;
    auto app = startApp(bridge, service);
    AppWindow& window = app->window();
    QTRY_VERIFY(window.isVisible());
    QCOMPARE(window.windowTitle(), QString("Kelvra"));
    QCOMPARE(window.size(), QSize(960, 720));
    QCOMPARE(window.minimumSize(), QSize(460, 640));
    QCOMPARE(app->scope().router->currentLocation(), QString("/splash"));
    window.resize(100, 100);
    // Qt clamps a resize to the minimum, so 100 x 100 becomes 460 x 640.
    QCOMPARE(window.size(), QSize(460, 640));
  }

  void theStatesAreWiredToTheConnection() {
    FakeHostServices host;
    RecordingBridge bridge;
    ScriptedAccountService service;
    auto app = startApp(bridge, service);
    AppScope& scope = app->scope();
    QVERIFY(scope.connectionState && scope.proxySettings);
    SharedNode node;
    node.id = 12;
    node.nodetype = "A";
    // The redirect below looks up "s_12" in this list; without node 12 it would end at the desktop
    // home.
    scope.lines.applyNodeList({{node}, {}, -1});
    UserProfile profile = makeProfile(3);
    profile.flow = 1000;
    profile.pflow = 0;
    scope.account.setUserProfile(profile);
    scope.connectionState->setCurrentLine(sharedNodeOutbound(12, "ss://x", "n", "jp"));
    // Host events are held while the state is paused; resuming lets the text below through.
    scope.connectionState->resumeHostEvents();
    // One text feeds two states: "Started" changes the connection, and the ping's 85 ends up as a
    // delay in the lines.
    bridge.emitEvent("Started|Ping tag:s_12,delay:85|");
    QTRY_COMPARE(scope.connectionState->status(), KelvraStatus::Connected);
    QCOMPARE(scope.lines.lineDelay("s_12").value(), 85);
    scope.router->open("/home");
    QCOMPARE(scope.router->currentPath(), QString("/kelvra"));
    QCOMPARE(Location::parse(scope.router->currentLocation()).value("type").value(), QString("share"));
  }

  void aMinimizedWindowIsRestored() {
    FakeHostServices host;
    RecordingBridge bridge;
    ScriptedAccountService service;
    auto app = startApp(bridge, service);
    AppWindow& window = app->window();
    QTRY_VERIFY(window.isVisible());
    window.setWindowState(Qt::WindowMinimized);
    // A second call on an open window must clear the minimized flag and still give the full size.
    window.initWindow();
    QVERIFY(!(window.windowState() & Qt::WindowMinimized));
    QCOMPARE(window.size(), QSize(960, 720));
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
