// The shell: menu beside the page above 640 pixels and a drawer at or below, the entries
// per role and e-mail, highlighting, the status strip, and account cancellation.
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/shell/account_status.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/shell/menu_items.hpp"
#include "ui/foundation/shell/side_menu.hpp"
#include "ui/foundation/shell/title_bar.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;
namespace t = kelvra::ui::foundation_texts;

namespace {

// A page of the shell for the tests: a title bar and a plain body.
void registerShellPages() {
  for (const QString path : {"/market", "/coupon_page", "/desktop_home", "/login"}) {
    // The path is captured by value because the factory runs when a page is opened, long after the
    // loop variable is gone.
    registerPage(path, [path](AppScope& scope, const RouteArgs&) -> QWidget* {
      auto* body = new QLabel(path);
      body->setAlignment(Qt::AlignCenter);
      // Only the desktop home hands the shell a location of its own; the other pages pass none.
      auto* shell = new AppShell(scope, body, TitleBarSpec{},
                                 path == "/desktop_home" ? std::optional<QString>("/desktop_home") : std::nullopt);
      // For example, "/coupon_page" becomes "page_coupon_page".
      shell->setObjectName("page" + QString(path).replace('/', '_'));
      return shell;
    });
  }
}

// Flattens the menu into one list, with two spaces before each sub-entry so that a comparison also
// checks the nesting: "profit" is followed by "  Coupon". Titles are taken in English whatever the
// application's language is.
QStringList titles(const std::vector<MenuItem>& items) {
  QStringList out;
  for (const auto& item : items) {
    out.append(item.title->in(Language::English));
    for (const auto& sub : item.subItems) out.append("  " + sub.title->in(Language::English));
  }
  return out;
}

// Null when the page on top is not an AppShell.
AppShell* currentShell(TestApp& app) { return qobject_cast<AppShell*>(app.window->router().currentWidget()); }

// Searches only the page on top, since pages under it may have menus with the same names. Null is
// a useful answer: the entries of a closed group do not exist, and the tests rely on that. Ask
// again after a click instead of keeping the pointer, as the menu or the whole page may have
// changed.
QPushButton* entry(TestApp& app, const QString& name) {
  return app.window->router().currentWidget()->findChild<QPushButton*>(name);
}

}  // namespace

class ShellTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this once before the first test. The registered pages are not tied to one
  // TestApp, so each test can build its own and open them.
  void initTestCase() { registerShellPages(); }

  void menuBesideThePageAbove640() {
    // The two sides of the limit: 640 is still narrow, 641 is the first wide width.
    for (const int width : {640, 641}) {
      TestApp app(QSize(width, 720));
      app.window->router().open("/market");
      AppShell* shell = currentShell(app);
      QVERIFY(shell);
      QCOMPARE(shell->width(), width);
      QCOMPARE(shell->isNarrow(), width == 640);
      // findChild also returns hidden widgets, so both layouts have the holder and the toggle, and
      // only their visibility tells the layouts apart.
      auto* holder = shell->findChild<QWidget*>("sideMenuHolder");
      auto* toggle = shell->findChild<QPushButton*>("drawerToggle");
      if (width == 641) {
        QVERIFY(holder->isVisible());
        QCOMPARE(holder->width(), 240);
        QVERIFY(!toggle->isVisible());
      } else {
        QVERIFY(!holder->isVisible());
        QVERIFY(toggle->isVisible());
        toggle->click();
        QVERIFY(shell->isDrawerOpen());
        // The open drawer keeps the wide menu's 240 pixels and takes the window's full height from
        // the left edge.
        QCOMPARE(holder->geometry(), QRect(0, 0, 240, 720));
        // The point is in the mask's own coordinates and lies to the right of the 240-pixel
        // drawer, where a user would click to close it.
        QTest::mouseClick(shell->findChild<QWidget*>("drawerMask"), Qt::LeftButton, {}, QPoint(500, 300));
        QVERIFY(!shell->isDrawerOpen());
      }
    }
  }

  void theLayoutFollowsAResize() {
    TestApp app(QSize(960, 720));
    app.window->router().open("/market");
    app.window->resize(600, 720);
    // The new size reaches the shell through events, so the layout is polled; the shell is looked
    // up afresh on each try.
    QTRY_VERIFY(currentShell(app)->isNarrow());
    app.window->resize(900, 720);
    QTRY_VERIFY(!currentShell(app)->isNarrow());
    QVERIFY(currentShell(app)->findChild<QWidget*>("sideMenuHolder")->isVisible());
  }

  void entriesPerRoleAndEmail() {
    // These are the titles exactly as the menu spells them, capitals included, so a changed text
    // has to be changed here too. The list ends with "My Account" on purpose: the sub-entries
    // added for each role then fall under it, and the platform group follows.
    const QStringList common{"Home",     "VIP Package", "Work Order",      "profit",
                             "  profit", "  Coupon",    "  Invite Friend", "My Account"};
    const QStringList platform{"platform", "  Common Issue", "  User Agreement", "  PrivacyPolicy", "  About Us"};
    QStringList role3 = common;
    role3 << "  Bind Account" << "  Change Password" << "  Change Nike Name" << platform;
    QCOMPARE(titles(buildMenuItems(makeProfile(3))), role3);
    // Without a profile the menu is the same as for role 3.
    QCOMPARE(titles(buildMenuItems(std::nullopt)), role3);
    QStringList role2 = role3;
    // Position 1 is directly after "Home". This is the only difference between the menus of roles
    // 2 and 3.
    role2.insert(1, "Static & Exclusive");
    QCOMPARE(titles(buildMenuItems(makeProfile(2))), role2);
    QStringList role4 = common;
    role4 << "  Change Email" << "  Change Password" << "  Change Nike Name" << "  Cancle Account" << platform;
    // Top-level entries count from 0, sub-entries apart: Home, VIP Package, Work Order, profit,
    // then My Account as items[4]. Its subItems[3] is the fourth sub-entry, the cancellation.
    const auto items = buildMenuItems(makeProfile(4, "me@example.com"));
    QCOMPARE(titles(items), role4);
    QVERIFY(items[4].subItems[3].action);  // the cancellation runs its action
    // The entry carries a route as well as its action, so code that handles a click has to look at
    // the action first or it would open "/404".
    QCOMPARE(items[4].subItems[3].route, QString("/404"));
  }

  void highlighting() {
    const auto items = buildMenuItems(makeProfile(3));
    // With no location given by the page, the router's current one is used.
    QVERIFY(isItemHighlighted("/market", highlightedLocation(std::nullopt, "/market")));
    // items[3] is the "profit" group, which holds the coupon entry; items[4] is "My Account",
    // which does not. A group counts as expanded when the location is one of its own entries.
    QVERIFY(isGroupExpanded(items[3], "/coupon_page"));
    QVERIFY(!isGroupExpanded(items[4], "/coupon_page"));
    // A location given by the page wins over the router's current one.
    QCOMPARE(highlightedLocation(QString("/404"), "/kelvra"), QString("/404"));
    QCOMPARE(highlightedLocation(QString(""), "/kelvra"), QString("/kelvra"));
    // Home stands for the places "/home" leads to: the desktop home and the connect page.
    for (const auto& item : items)
      for (const QString location : {"/desktop_home", "/kelvra"})
        QCOMPARE(isItemHighlighted(item.route, location), item.route == "/home");
    QVERIFY(!isItemHighlighted("/home", "/market"));

    TestApp app;
    app.window->router().open("/coupon_page");
    QVERIFY(entry(app, "menu_coupon_page"));  // the group starts open
    QVERIFY(entry(app, "menu_coupon_page")->property("highlighted").toBool());
    QVERIFY(!entry(app, "menu_user_change_pw"));  // another group starts closed
    entry(app, "menu_menuMyAccount")->click();
    // The click opens the group, and its entries are created only then, so the lookup is repeated
    // until one is found.
    QTRY_VERIFY(entry(app, "menu_user_change_pw"));
    entry(app, "menu_market")->click();
    QTRY_COMPARE(app.window->router().currentLocation(), QString("/market"));
    // The new page has a menu of its own, so the entry is checked for null before its property is
    // read.
    QTRY_VERIFY(entry(app, "menu_market") && entry(app, "menu_market")->property("highlighted").toBool());
    app.window->router().open("/desktop_home");
    // Here the rule for Home is seen in a real menu: the location is "/desktop_home", yet the
    // entry for "/home" is lit and "Market" no longer is.
    QVERIFY(entry(app, "menu_home")->property("highlighted").toBool());
    QVERIFY(!entry(app, "menu_market")->property("highlighted").toBool());
  }

  // Esc closes the open drawer first; only the next Esc goes back.
  void escClosesTheDrawerFirst() {
    TestApp app(QSize(600, 720));
    // QApplication::focusWidget is null while no window of the application is active, and the key
    // presses below go to that widget.
    QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
    app.window->router().open("/coupon_page");
    // push puts the page on top of the one just opened, so going back has somewhere to lead.
    app.window->router().push("/market");
    AppShell* shell = currentShell(app);
    shell->openDrawer();
    QVERIFY(shell->isDrawerOpen());
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus && shell->sideMenu()->isAncestorOf(focus));  // the keyboard is in the drawer
    // Sent to the widget that has the focus, as a real key press would be. This works only if
    // opening the drawer moved the focus into the menu.
    QTest::keyClick(focus, Qt::Key_Escape);
    QVERIFY(!shell->isDrawerOpen());
    QCOMPARE(app.window->router().currentLocation(), QString("/market"));
    // The focus is asked for again, because the earlier widget belongs to the drawer that has just
    // closed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(app.window->router().currentLocation(), QString("/coupon_page"));
  }

  // At the narrowest window the title bar's actions show their icons alone, the whole
  // label kept as tooltip and accessible name; wide, the labels come back.
  void titleActionsFitTheWidth() {
    inEachLanguage([](Language) {
      TestApp app(QSize(960, 720));
      registerPage("/title_actions", [](AppScope& scope, const RouteArgs&) -> QWidget* {
        std::vector<QWidget*> actions;
        // The labels are fixed texts, so these buttons ask for the same room in both languages.
        for (const QString& label : {QString("Setting"), QString("Refresh"), QString("Quickly Connect")}) {
          // Each action needs an icon, since that is all a compact title bar leaves visible. The
          // style's standard icon needs no resource file.
          auto* button = new QPushButton(QApplication::style()->standardIcon(QStyle::SP_MediaPlay), label);
          // remove changes the string it is called on, so it works on a copy and the label keeps
          // its space: "Quickly Connect" gives the name "QuicklyConnect".
          button->setObjectName(QString(label).remove(' '));
          actions.push_back(button);
        }
        return new AppShell(scope, new QLabel("body"), TitleBarSpec{nullptr, actions});
      });
      app.window->router().open("/title_actions");
      // Both pointers are kept through the resizes below: the bar changes the text of the same
      // buttons and does not build new ones.
      auto* bar = app.window->findChild<TitleBar*>("titleBar");
      auto* quick = app.window->findChild<QPushButton*>("QuicklyConnect");
      QTRY_VERIFY(!bar->compact());
      QCOMPARE(quick->text(), QString("Quickly Connect"));
      app.window->resize(460, 720);
      QTRY_VERIFY(bar->compact());
      QVERIFY(quick->text().isEmpty());
      QCOMPARE(quick->toolTip(), QString("Quickly Connect"));
      QCOMPARE(quick->accessibleName(), QString("Quickly Connect"));
      // Emptying the labels is not enough; what is left must fit. A larger minimum would cut off
      // actions or keep the window from shrinking to 460.
      QVERIFY(bar->layout()->minimumSize().width() <= bar->width());
      saveScreenshot(app.window.get(), "shell_title_460");
      app.window->resize(960, 720);
      QTRY_VERIFY(!bar->compact());
      // The button's own text was empty in the meantime, so the full label has to be kept
      // somewhere else to come back.
      QCOMPARE(quick->text(), QString("Quickly Connect"));
    });
  }

  void statusStrip_data() {
    QTest::addColumn<qint64>("role");
    QTest::addColumn<qint64>("flow");
    QTest::addColumn<qint64>("days");
    QTest::addColumn<QStringList>("lines");
    // The figure in G fits a division by 1024000 rounded to the nearest whole number: 1536000
    // gives 1.5 and shows 2. Role 2 gets no expiry line, although 30 days are set.
    QTest::newRow("role 2") << qint64(2) << qint64(1536000) << qint64(30)
                            << QStringList{"nick", "Remain :1536000K (2G)", "traffic packets :0K (0G)"};
    QTest::newRow("role 3") << qint64(3) << qint64(0) << qint64(30)
                            << QStringList{"nick", "Remain :0K (0G)", "traffic packets :0K (0G)",
                                           "vip still has:30 days to expire"};
    // Zero days is already expired, and the sentence changes instead of counting 0 days.
    QTest::newRow("role 4 expired") << qint64(4) << qint64(1024000) << qint64(0)
                                    << QStringList{"nick", "Remain :1024000K (1G)", "traffic packets :0K (0G)",
                                                   "Your Vip has expired"};
    // 511999 / 1024000 is just below 0.5, so it shows 0G, where cutting off and rounding agree;
    // the row with 1536000 is the one that tells them apart. One day left is not expired yet.
    QTest::newRow("just under a half") << qint64(3) << qint64(511999) << qint64(1)
                                       << QStringList{"nick", "Remain :511999K (0G)", "traffic packets :0K (0G)",
                                                      "vip still has:1 days to expire"};
    // Role 5 replaces the traffic and expiry lines with a single notice, and role 1 shows the name
    // alone, whatever the flow and days are.
    QTest::newRow("role 5") << qint64(5) << qint64(1) << qint64(1) << QStringList{"nick", "Account Limited"};
    QTest::newRow("role 1") << qint64(1) << qint64(1) << qint64(1) << QStringList{"nick"};
  }
  void statusStrip() {
    QFETCH(qint64, role);
    QFETCH(qint64, flow);
    QFETCH(qint64, days);
    QFETCH(QStringList, lines);
    setAppLanguage(Language::English);
    UserProfile profile = makeProfile(role);
    profile.flow = flow;
    profile.time = days;
    QStringList got;
    // A line comes in segments, which are joined here because only the complete wording is
    // compared.
    for (const auto& line : accountStatusLines(profile)) {
      QString text;
      for (const auto& segment : line) text += segment.text;
      got.append(text);
    }
    QCOMPARE(got, lines);
  }

  void statusNameAndChinese() {
    // The e-mail takes the place of the nickname that the same default profile shows in
    // statusStrip.
    QCOMPARE(accountStatusLines(makeProfile(1, "me@example.com"))[0][0].text, QString("me@example.com"));
    QCOMPARE(accountStatusLines(makeProfile(1, "", ""))[0][0].text, QString("user42"));
    setAppLanguage(Language::Chinese);
    const auto lines = accountStatusLines(makeProfile(3));
    QCOMPARE(lines[1][0].text, QString("剩余流量 :1536000K (2G)"));
    // The expiry sentence is split over three segments, while the traffic line above has its whole
    // text in the first one.
    QCOMPARE(lines[3][0].text + lines[3][1].text + lines[3][2].text, QString("vip将在:30天到期"));
    // The language is shared by the whole application, and later tests compare English texts
    // without setting it.
    setAppLanguage(Language::English);
  }

  void wideStripFollowsTrafficSync() {
    TestApp app;
    app.account.setUserProfile(makeProfile(3));
    app.window->router().open("/market");
    // Lines are numbered from 0, so this is the remaining traffic under the name.
    auto* line = app.window->router().currentWidget()->findChild<QWidget*>("statusLine1");
    QCOMPARE(line->accessibleName(), QString("Remain :1536000K (2G)"));
    // AccountState takes a sync only when the sum goes down; 1000 is far below the profile's
    // 1536000, so it is accepted.
    app.account.applyTrafficSync(1000, 0);
    // The line is searched for again on each try instead of reusing the pointer above, which may
    // be out of date once the strip has changed.
    QTRY_COMPARE(app.window->router().currentWidget()->findChild<QWidget*>("statusLine1")->accessibleName(),
                 QString("Remain :1000K (0G)"));
  }

  void cancellation_data() {
    QTest::addColumn<int>("outcome");  // -1 network failure, else the answer's code
    QTest::addColumn<QString>("notice");
    // Code 1008 has a text of its own; other failing codes such as 1100 show the code with the
    // service's message, here the "busy" set in the test below. The notice is compared exactly,
    // closing bracket and last space included.
    QTest::newRow("refused") << 1008 << t::cancelAccountRefused.in(Language::English);
    QTest::newRow("other code") << 1100 << QString("error[1100] : busy] ");
    QTest::newRow("network") << -1 << t::networkError.in(Language::English);
  }
  void cancellation() {
    QFETCH(int, outcome);
    QFETCH(QString, notice);
    TestApp app;
    app.account.setUserProfile(makeProfile(4, "me@example.com"));
    // Token and profile are set up so that the test can show a failed cancellation leaves both in
    // place.
    app.preferences->saveToken("tok");
    app.window->router().open("/market");
    entry(app, "menu_menuMyAccount")->click();
    QTRY_VERIFY(entry(app, "menu_menuCancelAccount"));
    // A network failure is the error side of the result, while a refusal is a normal answer with a
    // code other than 0. It must be set before the confirm click, which sends the request.
    app.service.cancelAnswer = outcome < 0 ? ServiceResult<NoRecord>(std::unexpected(ServiceFailure{"down"}))
                                           : ServiceAnswer<NoRecord>{outcome, "busy", std::nullopt};
    entry(app, "menu_menuCancelAccount")->click();
    QWidget* dialog = app.window->dialogs().topContent();
    QVERIFY(dialog);
    QCOMPARE(dialog->objectName(), QString("cancelAccountDialog"));
    dialog->findChild<QPushButton*>("cancelAccountConfirm")->click();
    // Checked at once after the click, before events run: the answer has not arrived yet and the
    // loading notice is still up.
    QCOMPARE(app.window->overlay().currentText(), t::loading.in(Language::English));
    QTRY_COMPARE(app.window->overlay().currentText(), notice);
    QVERIFY(app.window->dialogs().hasDialog());  // the dialog stays for another try
    QVERIFY(app.account.profile());
    QVERIFY(app.preferences->readToken());
    // The outcome stays for 2000 on the test's clock: still showing at 1999, gone one step later.
    app.clock.advance(1999);
    QVERIFY(app.window->overlay().isShowing());  // the outcome is readable for its time
    app.clock.advance(1);
    QVERIFY(!app.window->overlay().isShowing());
    dialog->findChild<QPushButton*>("cancelAccountDismiss")->click();
    QVERIFY(!app.window->dialogs().hasDialog());
  }

  void cancellationSucceeds() {
    TestApp app;
    app.account.setUserProfile(makeProfile(4, "me@example.com"));
    app.preferences->saveToken("tok");
    app.window->router().open("/market");
    // A second page on the stack lets the end of the test show that the whole stack is replaced,
    // not just the page on top.
    app.window->router().push("/coupon_page");
    entry(app, "menu_menuMyAccount")->click();
    QTRY_VERIFY(entry(app, "menu_menuCancelAccount"));
    // Success is code 0 together with a record, even one without content.
    app.service.cancelAnswer = ServiceAnswer<NoRecord>{0, "", NoRecord{}};
    entry(app, "menu_menuCancelAccount")->click();
    app.window->dialogs().topContent()->findChild<QPushButton*>("cancelAccountConfirm")->click();
    // The profile is cleared when the answer arrives, without the clock being moved; only the
    // change of page waits for it.
    QTRY_VERIFY(!app.account.profile());
    QVERIFY(!app.preferences->readToken());
    // The request carries the user's id, 42.
    QCOMPARE(app.service.requests.last(), (std::pair<QString, qint64>{"cancelAccount", 42}));
    // The login page comes 1000 after success. At 999 both pages are still there; at 1000 "/login"
    // is the only location left, so nobody can go back into the closed account.
    app.clock.advance(999);
    QCOMPARE(app.window->router().count(), 2);
    app.clock.advance(1);
    QCOMPARE(app.window->router().locations(), QStringList{"/login"});
    QVERIFY(!app.window->dialogs().hasDialog());
  }

  // The shell's screens as a user meets them, in both languages (a gallery run also
  // pictures them): the wide menu, the cancellation notice, the narrow window and its
  // drawer, and the error page.
  void screens() {
    inEachLanguage([](Language language) {
      // Picks the expected wording for the language of this run. The literals are taken as UTF-8,
      // which the Chinese texts need.
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      {
        // Each scene has its own block, so its window and state are gone before the next one is
        // built.
        TestApp app(QSize(960, 720));
        app.account.setUserProfile(makeProfile(4, "me@example.com"));
        app.window->router().open("/coupon_page");
        QWidget* window = app.window.get();
        QVERIFY(currentShell(app)->findChild<QWidget*>("sideMenuHolder")->isVisible());
        QVERIFY(shows(window, says("Home", "首页")));
        QVERIFY(shows(window, says("VIP Package", "VIP套餐")));
        QVERIFY(shows(window, says("Work Order", "我的工单")));
        QVERIFY(shows(window, says("Coupon", "优惠券")));  // the coupon page's group is open
        QVERIFY(shows(window, says("Invite Friend", "邀请好友")));
        QVERIFY(shows(window, says("My Account", "个人中心")));
        QVERIFY(!visibleTexts(window).contains(says("Change Password", "修改密码")));  // a closed group
        QVERIFY(shows(window, "me@example.com"));
        saveScreenshot(window, "shell_wide");
        entry(app, "menu_menuMyAccount")->click();
        QTRY_VERIFY(entry(app, "menu_menuCancelAccount"));
        QVERIFY(shows(window, says("Cancle Account", "注销账号")));
        entry(app, "menu_menuCancelAccount")->click();
        QWidget* dialog = app.window->dialogs().topContent();
        QVERIFY(dialog);
        // Searches the dialog and not the window, so the same words on the page behind it cannot
        // satisfy the check.
        QVERIFY(shows(dialog, says("Notify", "提示")));
        QVERIFY(shows(dialog,
                      says("After logging out of the account, it will be permanently deleted, and other devices that "
                           "have already logged in to this account will also be unable to continue using it!",
                           "请注意:\n [1] 一个设备仅支持注册一个账号,再次注册将失败,可登录其他账号!\n[2] "
                           "注销账号后，账号将永久删除，其他已登录此账号的设备也将无法继续使用!")));
        QCOMPARE(dialog->findChild<QPushButton*>("cancelAccountConfirm")->text(), says("I Know", "我知道了"));
        QCOMPARE(dialog->findChild<QPushButton*>("cancelAccountDismiss")->text(), says("Cancle", "取消"));
        saveScreenshot(window, "dialog_cancel_account");
      }
      {
        TestApp app(QSize(480, 720));
        // Has a nickname but no e-mail, so the nickname is what the account strip shows.
        app.account.setUserProfile(makeProfile(2, "", "小明"));
        app.window->router().open("/market");
        QWidget* window = app.window.get();
        AppShell* shell = currentShell(app);
        QVERIFY(!shell->findChild<QWidget*>("sideMenuHolder")->isVisible());
        QVERIFY(shell->findChild<QPushButton*>("drawerToggle")->isVisible());
        QVERIFY(!visibleTexts(window).contains("小明"));  // the account strip is in the closed drawer
        saveScreenshot(window, "shell_narrow");
        shell->openDrawer();
        QVERIFY(shell->findChild<QWidget*>("sideMenuHolder")->isVisible());
        QCOMPARE(shell->findChild<QWidget*>("sideMenuHolder")->geometry(), QRect(0, 0, 240, 720));
        QVERIFY(shows(window, "小明"));
        QVERIFY(shows(window, says("Remain :1536000K (2G)", "剩余流量 :1536000K (2G)")));
        saveScreenshot(window, "shell_drawer");
      }
      {
        TestApp app(QSize(960, 720));
        app.account.setUserProfile(makeProfile(5));
        // The type in this address leads to the error page. Role 5 adds the "Account Limited"
        // line, so both texts are expected together.
        app.window->router().open("/kelvra?type=nothing");
        QWidget* window = app.window.get();
        QVERIFY(shows(window, says("Inner Error", "内部异常")));
        QVERIFY(shows(window, says("Account Limited", "使用受限")));
        saveScreenshot(window, "error_page");
      }
    });
  }
};

// Supplies main with a QApplication, which the widgets need.
QTEST_MAIN(ShellTest)
#include "shell_test.moc"
