// The me page: its header and rows for each kind of profile, the larger traffic unit,
// the version row and the cancellation refused by the account service.
#include "tests/ui/account/account_fixture.hpp"
#include "ui/account/login/account_texts.hpp"
#include "ui/account/me/me_page.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/storage/preferences.hpp"

#include <QLabel>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;
namespace t = kelvra::ui::account_texts;

// Puts a profile straight into the account state, with no login, and then reads the page through
// object names. A row that the profile doesn't call for must be absent, so most checks ask whether
// a name can be found.
class MePageTest : public QObject {
  Q_OBJECT

  std::unique_ptr<AccountFixture> f_;

  // The profile is set before the page opens, because the page's rows depend on it. The result is
  // null when no me page came up.
  MePage* openMe(const UserProfile& profile) {
    f_->app.account.setUserProfile(profile);
    f_->router().open(QStringLiteral("/desktop_home"));
    return f_->find<MePage>(QStringLiteral("mePage"));
  }
  QString lineText(const QString& name) {
    auto* line = f_->find(name);
    return line ? line->accessibleName() : QStringLiteral("<none>");
  }
  bool shown(const QString& name) { return f_->find(name) != nullptr; }

 private slots:
  // Runs once, before the first init, so the route exists when the first fixture opens it. The me
  // page stands directly at the home route, and the tests need no other page around it.
  void initTestCase() {
    registerPage(QStringLiteral("/desktop_home"),
                 [](AppScope& scope, const RouteArgs&) -> QWidget* { return new MePage(scope); });
  }
  void init() { f_ = std::make_unique<AccountFixture>(); }
  void cleanup() { f_.reset(); }

  // The input is in KiB. 500000 / 1024 is 488.28 and shows as 488M; 512 / 1024 is exactly half and
  // becomes 1M, while 500 / 1024 is just below half and adds nothing. 1536000 is 1500 M and
  // already shows as 2G.
  void largerUnit_data() {
    QTest::addColumn<qint64>("kib");
    QTest::addColumn<QString>("unit");
    QTest::newRow("1.5 G rounds up") << qint64(1536000) << " - (2G)";
    QTest::newRow("below half a G") << qint64(500000) << " - (488M)";
    QTest::newRow("below half an M") << qint64(500) << "";
    QTest::newRow("half an M") << qint64(512) << " - (1M)";
    QTest::newRow("zero") << qint64(0) << "";
  }
  void largerUnit() {
    QFETCH(qint64, kib);
    QFETCH(QString, unit);
    QCOMPARE(largerTrafficUnit(kib), unit);
  }

  void headerAndRowsFollowTheProfile_data() {
    QTest::addColumn<qint64>("role");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("email");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<qint64>("pflow");
    QTest::addColumn<bool>("agent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("vip");
    // The expected name falls back in steps: the nick if there is one, then the e-mail, then the
    // user name "user-1", as in this row.
    QTest::newRow("device account") << qint64(1) << "" << "" << qint64(0) << qint64(0) << false << "user-1"
                                    << "<none>";
    // One letter is enough for the name and for the change-email row, but the e-mail line itself
    // needs more than one character and stays away.
    QTest::newRow("one-letter e-mail") << qint64(1) << "" << "x" << qint64(0) << qint64(0) << false << "x"
                                       << "<none>";
    QTest::newRow("special lines") << qint64(2) << "Nick" << "a@b.cd" << qint64(0) << qint64(2048) << false << "Nick"
                                   << "<none>";
    // Role 3 with no days left reads as expired, while role 4 below counts its 5 days. Roles 1 and
    // 2 have no vip line, even with a time of zero.
    QTest::newRow("vip expired") << qint64(3) << "" << "a@b.cd" << qint64(0) << qint64(0) << true << "a@b.cd"
                                 << "Your Vip has expired";
    QTest::newRow("vip 5 days") << qint64(4) << "Nick" << "a@b.cd" << qint64(5) << qint64(0) << false << "Nick"
                                << "vip still has5 days to expire";
  }
  void headerAndRowsFollowTheProfile() {
    QFETCH(qint64, role);
    QFETCH(QString, nick);
    QFETCH(QString, email);
    QFETCH(qint64, time);
    QFETCH(qint64, pflow);
    QFETCH(bool, agent);
    QFETCH(QString, name);
    QFETCH(QString, vip);
    UserProfile profile = makeProfile(role, email, nick);
    profile.userName = QStringLiteral("user-1");
    profile.time = time;
    // The page shows the sum of both amounts as what remains. Taking `pflow` off here keeps that
    // sum at 1536000 in every row, for example 1533952 + 2048, so one expected text fits them all.
    profile.flow = 1536000 - pflow;
    profile.pflow = pflow;
    profile.agent = agent;
    QVERIFY(openMe(profile));
    QCOMPARE(f_->find<QLabel>(QStringLiteral("meName"))->text(), name);
    QCOMPARE(shown(QStringLiteral("meEmail")), email.size() > 1);
    if (email.size() > 1) QCOMPARE(lineText(QStringLiteral("meEmail")), QStringLiteral("Email:") + email);
    QCOMPARE(lineText(QStringLiteral("meRemain")), QStringLiteral("Remain1536000K - (2G)"));
    QCOMPARE(lineText(QStringLiteral("meVip")), vip);
    QCOMPARE(shown(QStringLiteral("mePackets")), pflow > 0);
    if (pflow > 0) QCOMPARE(lineText(QStringLiteral("mePackets")), QStringLiteral("traffic packets2048K - (2M)"));
    QCOMPARE(shown(QStringLiteral("meRowSpecialLines")), role == 2);
    QCOMPARE(shown(QStringLiteral("meRowCancelAccount")), role == 4);
    QCOMPARE(shown(QStringLiteral("meTileAgent")), agent);
    // Exactly one of these two rows appears: an account with an e-mail can change it, one without
    // can bind an account.
    QCOMPARE(shown(QStringLiteral("meRowChangeEmail")), !email.isEmpty());
    QCOMPARE(shown(QStringLiteral("meRowBindAccount")), email.isEmpty());
    // These entries don't depend on role, e-mail or agent. The name is passed as the message, so a
    // failure tells which one is missing.
    for (const char* always : {"meTileVip", "meTileCoupon", "meTileFeedback", "meRowInviteFriend", "meRowProfitRecord",
                               "meRowWorkOrder", "meRowChangePassword", "meRowChangeNickName", "meRowCommonIssue",
                               "meRowUserAgreement", "meRowPrivacyPolicy", "meRowAboutUs"})
      QVERIFY2(shown(QLatin1String(always)), always);
  }

  void rowsPushTheirPages() {
    // Role 2 is needed here, since the special lines row is shown for no other role.
    openMe(makeProfile(2, QStringLiteral("a@b.cd")));
    const std::pair<const char*, const char*> rows[] = {{"meTileVip", "/market"},
                                                        {"meRowChangeEmail", "/user_change_email"},
                                                        {"meRowSpecialLines", "/my_special_line"},
                                                        {"meRowAboutUs", "/about_us_page"}};
    for (const auto& [row, route] : rows) {
      f_->click(QLatin1String(row));
      // Two locations mean that the page was pushed on top of the me page and didn't replace it.
      // The pop below then brings the rows back for the next click.
      QCOMPARE(f_->router().locations().size(), qsizetype(2));
      QCOMPARE(f_->router().currentPath(), QLatin1String(route));
      f_->router().pop();
    }
  }

  void versionRowOnlyForAnotherVersion() {
    openMe(makeProfile(3, QStringLiteral("a@b.cd")));
    QVERIFY(shown(QStringLiteral("meRowVersion")));  // no version record: the text is empty
    // The offered version equals the running one, so there is nothing to offer and the row has to
    // go.
    f_->site.version = VersionInfo{QStringLiteral("pc"), f_->client->appVersion(), {}, {}, {}};
    // Back from another page, the me page follows the changed site settings.
    f_->click(QStringLiteral("meRowAboutUs"));
    f_->router().pop();
    QTRY_VERIFY(!shown(QStringLiteral("meRowVersion")));
    f_->site.version = VersionInfo{QStringLiteral("pc"),
                                   QStringLiteral("2.0.0"),
                                   QStringLiteral("Faster lines"),
                                   QStringLiteral("https://www.kelvra.test/download"),
                                   {}};
    // This time no page change is involved: refresh alone has to bring the row back for the new
    // version.
    f_->find<MePage>(QStringLiteral("mePage"))->refresh();
    QTRY_VERIFY(shown(QStringLiteral("meRowVersion")));
    QCOMPARE(f_->find<QLabel>(QStringLiteral("meRowVersionValue"))->text(), QStringLiteral("2.0.0"));
    f_->click(QStringLiteral("meRowVersion"));
    QCOMPARE(f_->dialogs().topContent()->objectName(), QStringLiteral("upgradeDialog"));
  }

  void refusedCancellationChangesNothing() {
    f_->app.preferences->saveToken(QStringLiteral("demo-token"));
    openMe(makeProfile(4, QStringLiteral("a@b.cd")));
    // The scripted service will refuse with 1008. The token was saved beforehand so that the end
    // of the test can show it untouched, and role 4 is what makes the cancel row appear.
    f_->app.service.cancelAnswer = ServiceAnswer<NoRecord>{1008, QStringLiteral("assets"), std::nullopt};
    f_->click(QStringLiteral("meRowCancelAccount"));
    QCOMPARE(f_->dialogs().topContent()->objectName(), QStringLiteral("cancelAccountDialog"));
    f_->click(QStringLiteral("cancelAccountConfirm"));
    QTRY_COMPARE(f_->app.service.requests.size(), qsizetype(1));
    // The request has been counted, but its answer may still be on the way. The short wait lets a
    // wrong logout happen before the profile and the token are checked.
    QTest::qWait(50);
    QVERIFY(f_->app.account.profile());
    QCOMPARE(f_->app.preferences->readToken().value_or(QString()), QStringLiteral("demo-token"));
    QVERIFY(shown(QStringLiteral("mePage")));
  }

  // The page's words as the me page's tables give them, in both languages (a gallery
  // run also pictures them): an agent with an e-mail and a newer version to offer, and a
  // device account.
  void screens() {
    inEachLanguage([&](Language language) {
      // Takes both wordings and returns the one for the current pass. The Chinese texts are UTF-8
      // in the source, hence fromUtf8.
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      UserProfile profile = makeProfile(4, QStringLiteral("demo@kelvra.test"), QStringLiteral("Demo"));
      profile.time = 30;
      // The two amounts add up to the 15360000K of the remain line, while the packets line shows
      // the 5120000K alone.
      profile.flow = 10240000;
      profile.pflow = 5120000;
      profile.agent = true;
      f_->site.version = VersionInfo{QStringLiteral("pc"), QStringLiteral("2.0.0"), {}, {}, {}};
      openMe(profile);
      QWidget* window = f_->app.window.get();
      QCOMPARE(lineText(QStringLiteral("meEmail")), says("Email:demo@kelvra.test", "邮箱:demo@kelvra.test"));
      QCOMPARE(lineText(QStringLiteral("meRemain")), says("Remain15360000K - (15G)", "剩余流量15360000K - (15G)"));
      QCOMPARE(lineText(QStringLiteral("meVip")), says("vip still has30 days to expire", "vip将在30天到期"));
      QCOMPARE(lineText(QStringLiteral("mePackets")), says("traffic packets5120000K - (5G)", "流量包5120000K - (5G)"));
      for (const QString& text :
           {says("VIP Package", "VIP套餐"), says("Coupon", "优惠券"), says("FeedBack Issue", "问题反馈"),
            says("Agent", "代理商"), says("Invite Friend", "邀请好友"), says("Profit Record", "权益记录"),
            says("Work Order", "我的工单"), says("Change Email", "修改邮箱"), says("Change Password", "修改密码"),
            says("Change Nike Name", "修改昵称"), says("Cancle Account", "注销账号"), says("Common Issue", "常见问题"),
            says("Version", "版本更新"), QStringLiteral("2.0.0"), says("User Agreement", "用户协议"),
            says("PrivacyPolicy", "隐私政策"), says("About Us", "关于我们")})
        QVERIFY(shows(window, text));
      saveScreenshot(window, QStringLiteral("account_me"));

      // The same window now shows a device account. With neither nick nor e-mail the name falls
      // back to the user name, and the agent, change-email and cancel rows of the first profile
      // must be gone.
      UserProfile device = makeProfile(1, {}, {});
      device.userName = QStringLiteral("guest-5521");
      openMe(device);
      QCOMPARE(f_->find<QLabel>(QStringLiteral("meName"))->text(), QStringLiteral("guest-5521"));
      QVERIFY(shows(window, says("Bind Account", "绑定账号")));
      // Looks for the words on the page and not for object names, so a row under any other name
      // would be noticed too.
      for (const QString& text : {says("Agent", "代理商"), says("Change Email", "修改邮箱"),
                                  says("Cancle Account", "注销账号"), says("Static & Exclusive", "我的专线")})
        QVERIFY(!visibleTexts(window).contains(text));
      saveScreenshot(window, QStringLiteral("account_me_device"));
    });
  }
};

QTEST_MAIN(MePageTest)
#include "me_test.moc"
