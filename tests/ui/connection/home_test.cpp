// The home pages: held host events let through, the user's guide once, quick connect's
// choice of line, the refresh, and the phone home's hand-over to the connect page.
#include "tests/ui/connection/connection_fixture.hpp"
#include "ui/connection/home/desktop_home.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QAbstractButton>
#include <QStackedWidget>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

// Every test builds its own ConnectionApp, seeds the account, node list or site settings, and only
// then opens a home route, so that the page's set-up already sees that state. Outcomes are read
// from around the page: the router's location, the top dialog, the overlay's text, the
// connection's status. A click that may navigate is followed by settle() before the location is
// read. Time-based steps run on the fixture's clock, which the test moves by hand.
class HomeTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { setAppLanguage(Language::English); }

  void heldEventsApplyOnceHomeIsSetUp() {
    ConnectionApp t({}, false);
    t.app.bridge.emitEvent(QStringLiteral("Started|Flow id:1,rx:0,tx:0|"));
    t.app.bridge.emitEvent(QStringLiteral("Flow id:1,rx:10,tx:20|"));
    // Still Idle after a Started event: this proves the events were held. Without it the checks
    // below would also pass if they had been applied on arrival.
    QCOMPARE(t.connection.status(), KelvraStatus::Idle);
    t.open(QStringLiteral("/desktop_home"));
    QCOMPARE(t.connection.status(), KelvraStatus::Connected);
    // 20 comes from the second event, as Started carries tx:0. So both held events were applied,
    // the later one last.
    QCOMPARE(t.connection.tx(), 20);
  }

  void guideShowsOnceThenIntroduceIsSaved() {
    ConnectionApp t;
    // Written straight into the settings, so it has to come before open(). The guide depends on
    // it: noGuideWithoutRiskNotice opens the same route without it and gets no dialog.
    t.proxy.siteSettings().control.riskNotify = true;
    t.app.lines.applyNodeList(demoNodeList(1));
    t.open(QStringLiteral("/desktop_home"));
    QCOMPARE(t.app.scope.dialogs->topContent()->objectName(), QStringLiteral("userGuideDialog"));
    QCOMPARE(t.app.scope.dialogs->topContent()->findChildren<QWidget*>(QStringLiteral("userGuideNote")).size(), 4);
    saveScreenshot(t.app.window.get(), QStringLiteral("connection_home_user_guide"));
    // Showing the guide does not count as having read it. The flag is saved by the click on the
    // button below.
    QVERIFY(!t.app.preferences->readIntroduceShown());
    t.find<QAbstractButton>(QStringLiteral("userGuideIKnow"))->click();
    QVERIFY(t.app.preferences->readIntroduceShown());
    QVERIFY(!t.app.scope.dialogs->hasDialog());
    // riskNotify is still true at this second opening; the saved flag is what keeps the guide
    // away.
    t.open(QStringLiteral("/desktop_home"));
    QVERIFY(!t.app.scope.dialogs->hasDialog());
  }

  void noGuideWithoutRiskNotice() {
    ConnectionApp t;
    t.app.lines.applyNodeList(demoNodeList(1));
    t.open(QStringLiteral("/desktop_home"));
    QVERIFY(!t.app.scope.dialogs->hasDialog());
  }

  void quickConnectPicksTheQuickNode() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    t.app.lines.applyNodeList(demoNodeList(3, 1));  // role 1: no special line; quick node 1
    t.open(QStringLiteral("/desktop_home"));
    auto* quick = t.find<QAbstractButton>(QStringLiteral("quickConnectAction"));
    QVERIFY(quick->isVisible());
    quick->click();
    ConnectionApp::settle();
    const auto args = routeArgs(Location::parse(t.router().currentLocation()));
    // QVERIFY leaves the test on failure, so the optionals below are read only once both are known
    // to hold a value.
    QVERIFY(args && args->sharedNode);
    QCOMPARE(args->sharedNode->id, 1);
    QVERIFY(args->autoConnect);
  }

  void quickConnectTriesOnlyTheFirstSpecialLine() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    NodeList list = demoNodeList(2, 1);
    list.specialNode = {specialLine(1, 20, 0), specialLine(2, 20, 1)};
    t.app.lines.applyNodeList(list);
    t.open(QStringLiteral("/desktop_home"));
    t.find<QAbstractButton>(QStringLiteral("quickConnectAction"))->click();
    ConnectionApp::settle();
    QCOMPARE(t.router().currentPath(), QStringLiteral("/desktop_home"));
    QVERIFY(!t.app.scope.dialogs->hasDialog());
    t.app.lines.applyNodeList(NodeList{list.shareNode, {specialLine(2, 20, 1)}, 1});
    t.find<QAbstractButton>(QStringLiteral("quickConnectAction"))->click();
    ConnectionApp::settle();
    const auto args = routeArgs(Location::parse(t.router().currentLocation()));
    QVERIFY(args && args->specialLine);
    QCOMPARE(args->specialLine->id, 2);
  }

  void quickNodeZeroHidesTheAction() {
    ConnectionApp t;
    NodeList list = demoNodeList(2, 1);
    // The two shared nodes stay in the list, so the hidden button is due to this value. The button
    // itself still exists and is found by name.
    list.quickNode = 0;
    t.app.lines.applyNodeList(list);
    t.open(QStringLiteral("/desktop_home"));
    QVERIFY(!t.find<QAbstractButton>(QStringLiteral("quickConnectAction"))->isVisible());
  }

  void refreshFailureShowsNetworkError() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    const NodeList list = demoNodeList(2);
    t.app.lines.applyNodeList(list);
    t.open(QStringLiteral("/desktop_home"));
    // No answer has been given to the service, so this request fails. The loading text is there as
    // soon as the click returns; the failure arrives later through the event loop and is therefore
    // polled for.
    t.find<QAbstractButton>(QStringLiteral("refreshAction"))->click();
    QCOMPARE(t.app.scope.overlay->currentText(), QStringLiteral("Loading..."));
    QTRY_COMPARE(t.app.scope.overlay->currentText(), QStringLiteral("Network Error"));
    // A failed refresh must leave the old list alone: the two nodes applied above are still there.
    QCOMPARE(t.app.lines.countSharedNodes(), 2);
  }

  void phoneHomeHandsRunningConnectionToConnectPage() {
    ConnectionApp t({}, false);
    t.app.lines.applyNodeList(demoNodeList(2, 1));
    // This event alone, with no Started before it, makes the status Connected once the page has
    // let the held events through.
    t.app.bridge.emitEvent(QStringLiteral("Alived:35|"));
    t.open(QStringLiteral("/phone_home"));
    QCOMPARE(t.connection.status(), KelvraStatus::Connected);
    saveScreenshot(t.app.window.get(), QStringLiteral("connection_phone_home"));
    // The hand-over is due at 2000 ms: at 1999 the home page is still shown, and one more
    // millisecond starts the navigation.
    t.app.clock.advance(1999);
    QCOMPARE(t.router().currentPath(), QStringLiteral("/phone_home"));
    t.app.clock.advance(1);
    ConnectionApp::settle();
    // The whole location is compared, so this also shows that no line and no auto-connect flag go
    // along.
    QCOMPARE(t.router().currentLocation(), QStringLiteral("/kelvra?type=empty"));
  }

  void phoneHomeSecondTabIsTheAccountPage() {
    ConnectionApp t;
    t.app.lines.applyNodeList(demoNodeList(2));
    UserProfile profile;
    profile.uid = 10001;
    profile.role = 1;
    profile.email = QStringLiteral("demo@kelvra.test");
    profile.flow = 1536000;
    t.app.account.setUserProfile(profile);
    t.open(QStringLiteral("/phone_home"));
    auto* tabs = t.find<QStackedWidget>(QStringLiteral("phoneTabs"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 2);
    // The account page is already in the stack before its tab is clicked; the click moves the
    // current index to it.
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("mePage"));
    t.find<QAbstractButton>(QStringLiteral("meTab"))->click();
    QCOMPARE(tabs->currentIndex(), 1);
    QVERIFY(t.find<QWidget>(QStringLiteral("meName")));
    saveScreenshot(t.app.window.get(), QStringLiteral("connection_phone_home_me"));
  }

  // The desktop home with the user's guide as it first opens, in both languages (a
  // gallery run also pictures it).
  void screens() {
    inEachLanguage([](Language language) {
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      // Built anew for each language, after the language is set, so the page and its dialog are
      // created with that language's texts.
      ConnectionApp t;
      t.proxy.siteSettings().control.riskNotify = true;
      t.app.lines.applyNodeList(demoNodeList(3));
      t.open(QStringLiteral("/desktop_home"));
      QWidget* guide = t.app.scope.dialogs->topContent();
      QVERIFY(guide);
      QCOMPARE(guide->objectName(), QStringLiteral("userGuideDialog"));
      for (const QString& text :
           {says("User's Guide", "使用指南"),
            says(". Using this software does not allow you to access the Internet anonymously",
                 ".使用本软件，并不能让您可以匿名访问互联网"),
            says(". The news from the internet is full of mud and sand. Please always maintain a skeptical attitude "
                 "towards what you see and hear.",
                 ".外网的消息，泥沙俱下，请永远保持怀疑的态度对待你的所见所闻"),
            says(". We have a blacklist risk control system. Visiting malicious websites or websites that pose a "
                 "threat to national security can trigger risk control and result in account suspension.",
                 ".我们有黑名单风控系统，访问恶意网站，或者有危害国家安全的网站，会触发风控，导致封号"),
            says(". New users will receive 2GB of free data, limited to daily use", ".新用户赠送2G的流量，限当天使用"),
            says("I Know", "我知道了")})
        QVERIFY(shows(guide, text));
      saveScreenshot(t.app.window.get(), QStringLiteral("connection_desktop_home_guide"));
    });
  }
};

// The class is declared in a .cpp file, so its generated moc code has to be included here, after
// the class.
QTEST_MAIN(HomeTest)
#include "home_test.moc"
