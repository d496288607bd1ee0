// The line access checks: which dialog each account or special line gets, what its
// buttons do, and that a passing check opens the connect page for the line.
#include "ui/connection/access/line_access.hpp"
#include "tests/ui/connection/connection_fixture.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"

#include <QLabel>
#include <QPushButton>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

// The denial functions turn a profile or a special line into an optional dialog, where an empty
// optional means the line may be used. The tables pin down the order of their checks;
// sharedLineTable also runs each profile through checkSharedLine in an app, whose result and
// dialog must agree with the denial. The remaining tests open dialogs directly to try their
// buttons and texts, or connect a node and read the route. This declaration lets the optional be
// stored as a table column, so it must precede the first use.
Q_DECLARE_METATYPE(std::optional<AccessDialog>)

class LineAccessTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { setAppLanguage(Language::English); }

  void sharedLineTable_data() {
    QTest::addColumn<qint64>("role");
    QTest::addColumn<qint64>("traffic");
    QTest::addColumn<qint64>("vipDays");
    QTest::addColumn<std::optional<AccessDialog>>("dialog");
    const std::optional<AccessDialog> pass;
    QTest::newRow("5 ok") << qint64(5) << qint64(1) << qint64(1) << pass;
    // Role 5 gets the same dialog whichever of the two is missing: here 9 days are left but no
    // traffic, in the next row 9 traffic but no days.
    QTest::newRow("5 no traffic") << qint64(5) << qint64(0) << qint64(9)
                                  << std::optional(AccessDialog::VipExpiredShare);
    QTest::newRow("5 no vip") << qint64(5) << qint64(9) << qint64(0) << std::optional(AccessDialog::VipExpiredShare);
    // With both at 0 the order of the checks shows: traffic is looked at before the days, so the
    // answer is TrafficUsed and not VipExpired.
    QTest::newRow("4 both gone: traffic first")
        << qint64(4) << qint64(0) << qint64(0) << std::optional(AccessDialog::TrafficUsed);
    QTest::newRow("4 no vip") << qint64(4) << qint64(5) << qint64(0) << std::optional(AccessDialog::VipExpired);
    QTest::newRow("4 ok") << qint64(4) << qint64(5) << qint64(5) << pass;
    // Role 3 keeps role 4's order, traffic before days, but names the month's package when traffic
    // is gone.
    QTest::newRow("3 both gone") << qint64(3) << qint64(0) << qint64(0)
                                 << std::optional(AccessDialog::MonthTrafficUsed);
    QTest::newRow("3 no vip") << qint64(3) << qint64(1) << qint64(0) << std::optional(AccessDialog::VipExpired);
    QTest::newRow("3 ok") << qint64(3) << qint64(1) << qint64(1) << pass;
    QTest::newRow("2 no traffic") << qint64(2) << qint64(0) << qint64(5)
                                  << std::optional(AccessDialog::MonthTrafficUsed);
    // Role 2 is checked for traffic alone, so 0 days left does not matter while traffic is 1.
    QTest::newRow("2 no vip passes") << qint64(2) << qint64(1) << qint64(0) << pass;
    // Roles 0, 1 and 6 pass with nothing left at all: the checks apply to roles 2 to 5.
    QTest::newRow("0 passes") << qint64(0) << qint64(0) << qint64(0) << pass;
    QTest::newRow("1 passes") << qint64(1) << qint64(0) << qint64(0) << pass;
    QTest::newRow("6 passes") << qint64(6) << qint64(0) << qint64(0) << pass;
  }
  void sharedLineTable() {
    QFETCH(qint64, role);
    QFETCH(qint64, traffic);
    QFETCH(qint64, vipDays);
    QFETCH(std::optional<AccessDialog>, dialog);
    ConnectionApp t;
    UserProfile profile = makeProfile(role);
    profile.flow = traffic;
    // Set to 0 so that the value makeProfile gave cannot take part, and the row's traffic figure
    // stands alone.
    profile.pflow = 0;
    profile.time = vipDays;
    // checkSharedLine is not handed a profile and works from the app's state, so the account must
    // be set before it is called.
    t.app.account.setUserProfile(profile);
    QCOMPARE(sharedLineDenial(profile), dialog);
    // No route has been opened in this test, so the router may have no current widget; the window
    // then stands in as the page.
    QWidget* page = t.router().currentWidget() ? t.router().currentWidget() : t.app.window.get();
    // The result is the reverse of the denial. For "5 no traffic" the denial holds
    // VipExpiredShare, so the check must return false and leave that dialog open; for "5 ok" it
    // returns true and opens none.
    QCOMPARE(checkSharedLine(t.app.scope, page), !dialog.has_value());
    DialogHost* host = t.app.scope.dialogs;
    QCOMPARE(host->hasDialog(), dialog.has_value());
    if (dialog) QCOMPARE(host->topContent()->objectName(), accessDialogName(*dialog));
  }

  // A missing profile is no ground for refusal: the answer is the same empty optional as for an
  // allowed role.
  void noProfilePasses() { QCOMPARE(sharedLineDenial(std::nullopt), std::optional<AccessDialog>()); }

  void specialLineTable_data() {
    QTest::addColumn<qint64>("remain");
    QTest::addColumn<qint64>("status");
    QTest::addColumn<std::optional<AccessDialog>>("dialog");
    // Both reasons apply here, 0 days left and status 0. The days are checked first, so a line
    // that is expired as well as broken is reported as expired.
    QTest::newRow("expired and repairing: expiry wins")
        << qint64(0) << qint64(0) << std::optional(AccessDialog::LineExpired);
    // Expiry means 0 days or fewer, not just exactly 0.
    QTest::newRow("negative remain") << qint64(-3) << qint64(1) << std::optional(AccessDialog::LineExpired);
    QTest::newRow("repairing") << qint64(5) << qint64(0) << std::optional(AccessDialog::LineRepairing);
    QTest::newRow("usable") << qint64(5) << qint64(1) << std::optional<AccessDialog>();
    // Only status 0 stands for repair; -1 is treated like 1.
    QTest::newRow("negative status usable") << qint64(5) << qint64(-1) << std::optional<AccessDialog>();
  }
  void specialLineTable() {
    QFETCH(qint64, remain);
    QFETCH(qint64, status);
    QFETCH(std::optional<AccessDialog>, dialog);
    QCOMPARE(specialLineDenial(specialLine(7, remain, status)), dialog);
  }

  // Each dialog's lines (one leading blank) and its buttons, and where they lead.
  void dialogButtons_data() {
    // The dialog travels as an int, a type Qt Test already knows, and is cast back to AccessDialog
    // in the test.
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("traffic buy") << int(AccessDialog::TrafficUsed) << "buyNowButton" << "/market"
                                 << " Your traffic has been consumed.";
    // The button is looked up by its object name, so the spelling must match the dialog's. An
    // empty location means that the click closes the dialog and leaves the page where it was.
    QTest::newRow("month cancel") << int(AccessDialog::MonthTrafficUsed) << "cancleButton" << ""
                                  << " current month's package has been consumed.";
    QTest::newRow("share go share") << int(AccessDialog::VipExpiredShare) << "goShareButton" << "/invite_friend_page"
                                    << " Your Vip has expired";
    QTest::newRow("expired i know") << int(AccessDialog::LineExpired) << "iKnowButton" << ""
                                    << " Your dedicated line has expired";
  }
  void dialogButtons() {
    QFETCH(int, dialog);
    QFETCH(QString, button);
    QFETCH(QString, location);
    QFETCH(QString, firstLine);
    ConnectionApp t;
    t.open(QStringLiteral("/lines_page"));
    const QString before = t.router().currentLocation();
    openAccessDialog(t.app.scope, t.router().currentWidget(), AccessDialog(dialog));
    auto* view = qobject_cast<MessageDialog*>(t.app.scope.dialogs->topContent());
    QVERIFY(view);
    // The title label is named after its dialog: for TrafficUsed, "trafficUsedDialog" gives
    // "trafficUsedDialogTitle". The text is compared exactly, leading blank included.
    QCOMPARE(view->findChild<QLabel*>(view->objectName() + QStringLiteral("Title"))->text(), firstLine);
    // This dialog offers buying or sharing and has no cancel button, so button() must give null
    // for that name.
    if (AccessDialog(dialog) == AccessDialog::VipExpiredShare) QVERIFY(!view->button(QStringLiteral("cancleButton")));
    view->button(button)->click();
    ConnectionApp::settle();
    QVERIFY(!t.app.scope.dialogs->hasDialog());
    // "/lines_page" carries no query, so its stored location can be compared with the path.
    QCOMPARE(t.router().currentPath(), location.isEmpty() ? before : location);
  }

  // Two dialogs in both languages, each line with its leading blank (a gallery run also
  // pictures them).
  void dialogScreens() {
    inEachLanguage([](Language language) {
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      ConnectionApp t;
      t.app.lines.applyNodeList(demoNodeList(2));
      t.open(QStringLiteral("/lines_page"));
      openAccessDialog(t.app.scope, t.router().currentWidget(), AccessDialog::VipExpiredShare);
      QWidget* dialog = t.app.scope.dialogs->topContent();
      for (const QString& text :
           {says(" Your Vip has expired", " vip线路套餐已过期"),
            says(" continue to use it, you can:\n 1. share our app to your friends to earn benefits \n 2. purchase "
                 "our VIP \n Thank you for your recognition of our product.",
                 " 如继续使用，您可以:\n 1 向朋友推荐我们的产品,赚取福利\n 2 购买我们的套餐"),
            says("Buy Now", "去购买"), says("Go Share", "去邀请")})
        QVERIFY(shows(dialog, text));
      // Looks for the exact text among the visible ones, in the current language, to show that no
      // cancel button is drawn.
      QVERIFY(!visibleTexts(dialog).contains(says("Cancle", "取消")));
      saveScreenshot(t.app.window.get(), QStringLiteral("connection_access_vip_share"));
      // The first dialog is closed before the next is opened, so that topContent() below is the
      // repair dialog with nothing beneath it.
      t.app.scope.dialogs->closeTop();
      openAccessDialog(t.app.scope, t.router().currentWidget(), AccessDialog::LineRepairing);
      dialog = t.app.scope.dialogs->topContent();
      for (const QString& text :
           {says(" Your dedicated line is being repaired due to a fault! You can contact our customer service or "
                 "submit a work order.",
                 " 您的专线因故障正在修复中!可联系客服或者提交工单"),
            says("I Know", "我知道了")})
        QVERIFY(shows(dialog, text));
      saveScreenshot(t.app.window.get(), QStringLiteral("connection_access_repairing"));
    });
  }

  // A passing check goes to the connect page with type, auto and param, in this order.
  void passingCheckOpensConnectPage() {
    ConnectionApp t;
    // Role 3 is refused without traffic or days, so the profile must be in place before the node
    // is connected.
    t.app.account.setUserProfile(makeProfile(3));
    t.open(QStringLiteral("/lines_page"));
    const SharedNode node = sharedNode(12, {QStringLiteral("ipv6")});
    connectSharedNode(t.app.scope, t.router().currentWidget(), node);
    ConnectionApp::settle();
    const Location shown = Location::parse(t.router().currentLocation());
    QCOMPARE(shown.path, QStringLiteral("/kelvra"));
    QCOMPARE(shown.query.size(), 3);
    // The extra parentheses keep the comma inside QPair<QString, QString> from splitting the
    // macro's arguments.
    QCOMPARE(shown.query[0], (QPair<QString, QString>(QStringLiteral("type"), QStringLiteral("share"))));
    QCOMPARE(shown.query[1], (QPair<QString, QString>(QStringLiteral("auto"), QStringLiteral("true"))));
    // The third entry, param, is checked by decoding it: the node read back from the route must
    // equal the one passed in, with its id 12 and its feature.
    QCOMPARE(routeArgs(shown)->sharedNode, std::optional(node));
  }
};

QTEST_MAIN(LineAccessTest)
#include "line_access_test.moc"
