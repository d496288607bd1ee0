// The lines list with the demo account's node list: cards, chips, delays, group ping,
// a row tap that opens the connect page, the fetch at set-up and the intro card.
#include "ui/connection/lines/lines_page.hpp"
#include "tests/ui/connection/connection_fixture.hpp"
#include "ui/connection/common/tappable_row.hpp"
#include "ui/foundation/common/dialog_host.hpp"
#include "ui/foundation/common/loading_overlay.hpp"
#include "ui/foundation/config/outbound.hpp"
#include "ui/foundation/state/lines_state.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QTextDocumentFragment>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

QString plain(const QLabel* label) {
  return QTextDocumentFragment::fromHtml(label->text()).toPlainText().replace(QChar(0xa0), QLatin1Char(' '));
}

}  // namespace

class LinesPageTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { setAppLanguage(Language::English); }

  void demoListRendersCardsAndChips() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    t.app.lines.applyNodeList(demoNodeList(3));
    t.open(QStringLiteral("/lines_page"));
    auto* page = t.find<LinesPage>(QStringLiteral("linesPage"));
    QVERIFY(page);
    QVERIFY(t.app.service.requests.isEmpty());  // the list was there: no fetch
    const auto cards = page->findChildren<QWidget*>(QStringLiteral("nodeGroupCard"));
    QCOMPARE(cards.size(), 2);
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("nodeGroupCardTitle"))->text(), QStringLiteral("standard"));
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("specialLineCard")));
    QVERIFY(!page->findChild<QWidget*>(QStringLiteral("specialIntroCard")));
    const auto chips = page->row(QStringLiteral("s_1"))->findChildren<QLabel*>(QStringLiteral("featureTag"));
    QCOMPARE(chips.size(), 2);
    QCOMPARE(chips[0]->text(), QStringLiteral("Streaming"));
    QCOMPARE(plain(page->delayLabel(QStringLiteral("s_1"))), QStringLiteral("Bandwidth:100M "));
    auto* special = page->row(QStringLiteral("p_501"));
    QCOMPARE(special->findChild<QLabel*>(QStringLiteral("lineTitle"))->accessibleName(), QStringLiteral("My line"));
    QCOMPARE(plain(special->findChild<QLabel*>(QStringLiteral("daysLeft"))),
             QStringLiteral("The line still has 20 days to expire"));
  }

  // One "ping" with every line of the group; the answers update only their rows.
  void groupPingAndDelays() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    const NodeList list = demoNodeList(3);
    t.app.lines.applyNodeList(list);
    t.open(QStringLiteral("/lines_page"));
    t.connection.resumeHostEvents();
    auto* page = t.find<LinesPage>(QStringLiteral("linesPage"));
    qobject_cast<QAbstractButton*>(page->findChild<QWidget*>(QStringLiteral("pingGroupButton")))->click();
    const auto pings = t.app.bridge.callsOf(QStringLiteral("ping"));
    QCOMPARE(pings.size(), 1);
    QStringList expected;
    for (const auto& node : list.shareNode)
      if (node.nodetype == QStringLiteral("standard"))
        expected << outboundJson(sharedNodeOutbound(node.id, node.link, node.nodeName, node.country));
    QCOMPARE(pings[0].argument.toStringList(), expected);

    const int builds = page->buildCount();
    QLabel* label = page->delayLabel(QStringLiteral("s_1"));
    t.app.bridge.emitEvent(QStringLiteral("Ping tag:s_1,delay:351|Ping tag:s_3,delay:0|"));
    QCOMPARE(page->buildCount(), builds);
    QCOMPARE(page->delayLabel(QStringLiteral("s_1")), label);
    QCOMPARE(plain(label), QStringLiteral("Bandwidth:100M Delay : 351 ms"));
    QVERIFY(label->text().contains(QColor(255, 235, 59).name()));
    QCOMPARE(plain(page->delayLabel(QStringLiteral("s_3"))), QStringLiteral("Bandwidth:100M Delay :  Timeout"));
    // A new node list rebuilds; the delays stay.
    t.app.lines.applyNodeList(demoNodeList(4));
    QCOMPARE(page->buildCount(), builds + 1);
    QCOMPARE(plain(page->delayLabel(QStringLiteral("s_1"))), QStringLiteral("Bandwidth:100M Delay : 351 ms"));
  }

  // A row tap routes to the connect page with the line and auto-connect.
  void rowTapConnects() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    const NodeList list = demoNodeList(2);
    t.app.lines.applyNodeList(list);
    t.open(QStringLiteral("/desktop_home"));
    auto* page = t.find<LinesPage>(QStringLiteral("linesPage"));
    static_cast<TappableRow*>(page->row(QStringLiteral("s_2")))->tap();
    ConnectionApp::settle();
    const Location shown = Location::parse(t.router().currentLocation());
    QCOMPARE(shown.path, QStringLiteral("/kelvra"));
    QCOMPARE(shown.value(QStringLiteral("type")), std::optional(QStringLiteral("share")));
    QCOMPARE(shown.value(QStringLiteral("auto")), std::optional(QStringLiteral("true")));
    t.app.clock.advance(100);
    const auto starts = t.app.bridge.callsOf(QStringLiteral("start_system"));
    QCOMPARE(starts.size(), 1);
    const SharedNode& node = list.shareNode[1];
    QCOMPARE(starts[0].argument.toMap().value(QStringLiteral("outbound")).toString(),
             outboundJson(sharedNodeOutbound(node.id, node.link, node.nodeName, node.country)));
  }

  void deniedRowStays() {
    ConnectionApp t;
    UserProfile profile = makeProfile(4);
    profile.flow = 0;
    profile.pflow = 0;
    t.app.account.setUserProfile(profile);
    t.app.lines.applyNodeList(demoNodeList(2));
    t.open(QStringLiteral("/lines_page"));
    static_cast<TappableRow*>(t.find<LinesPage>(QStringLiteral("linesPage"))->row(QStringLiteral("s_1")))->tap();
    ConnectionApp::settle();
    QCOMPARE(t.router().currentPath(), QStringLiteral("/lines_page"));
    QCOMPARE(t.app.scope.dialogs->topContent()->objectName(), QStringLiteral("trafficUsedDialog"));
  }

  void fetchAtSetUp() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    t.app.service.nodeListAnswer = ServiceAnswer<NodeList>{0, QStringLiteral("ok"), demoNodeList(2)};
    t.open(QStringLiteral("/lines_page"));
    QTRY_VERIFY(t.find<LinesPage>(QStringLiteral("linesPage"))->row(QStringLiteral("s_2")));
    QCOMPARE(t.app.service.requests.value(0), (std::pair<QString, qint64>(QStringLiteral("nodeList"), 42)));
    QVERIFY(!t.app.scope.overlay->isShowing());
  }

  void failedFetchShowsNetworkError() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    t.open(QStringLiteral("/lines_page"));
    QTRY_COMPARE(t.app.scope.overlay->currentText(), QStringLiteral("Network Error"));
    QCOMPARE(t.app.scope.overlay->currentKind(), std::optional(NoticeKind::ShortError));
  }

  void fiveFeaturesThreeChipsAndIntroCard() {
    ConnectionApp t;
    t.proxy.siteSettings().control.specialNodeNullNotice = true;
    NodeList list;
    list.shareNode.push_back(sharedNode(1, {QStringLiteral("ipv6"), QStringLiteral("gpt"), QStringLiteral("udp"),
                                            QStringLiteral("netflix"), QStringLiteral("steam")}));
    t.app.lines.applyNodeList(list);
    t.open(QStringLiteral("/lines_page"));
    auto* page = t.find<LinesPage>(QStringLiteral("linesPage"));
    QCOMPARE(page->row(QStringLiteral("s_1"))->findChildren<QLabel*>(QStringLiteral("featureTag")).size(), 3);
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("specialIntroCard")));
    qobject_cast<QAbstractButton*>(page->findChild<QWidget*>(QStringLiteral("specialIntroBuy")))->click();
    ConnectionApp::settle();
    const Location shown = Location::parse(t.router().currentLocation());
    QCOMPARE(shown.path, QStringLiteral("/common_issue_page"));
    QCOMPARE(shown.value(QStringLiteral("topic")), std::optional(QStringLiteral("Line issue")));
  }

  // The lines with their features, delays, a name too long for its row and a special
  // line under maintenance; then the introduction card (a gallery run also pictures
  // both), in both languages.
  void screens() {
    inEachLanguage([](Language language) {
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      ConnectionApp t;
      t.app.account.setUserProfile(makeProfile(3));
      NodeList list = demoNodeList(4);
      list.shareNode[0].feature =
          QStringList{QStringLiteral("ipv6"), QStringLiteral("ChatGPT"), QStringLiteral("netflix")};
      list.shareNode[1].feature =
          QStringList{QStringLiteral("game"), QString::fromUtf8("移动"), QString::fromUtf8("隧道")};
      list.shareNode[2].nodeName =
          QStringLiteral("A very long line name that has to be cut with an ellipsis somewhere");
      SpecialLine repairing = specialLine(502, 5, 0);
      repairing.nodeName.clear();
      list.specialNode.push_back(repairing);
      t.app.lines.applyNodeList(list);
      t.app.lines.setLineDelay(QStringLiteral("s_1"), 85);
      t.app.lines.setLineDelay(QStringLiteral("s_2"), 620);
      t.app.lines.setLineDelay(QStringLiteral("s_3"), 1500);
      t.app.lines.setLineDelay(QStringLiteral("s_4"), -1);
      t.open(QStringLiteral("/desktop_home"));
      QWidget* window = t.app.window.get();
      for (const QString& text : {QStringLiteral("A very long line name that has to be cut with an ellipsis somewhere"),
                                  QStringLiteral("ChatGPT"), QStringLiteral("netflix"), QString::fromUtf8("移动"),
                                  says("under maintenance", "线路检修中")})
        QVERIFY(shows(window, text));
      saveScreenshot(window, QStringLiteral("connection_lines_page"));
      NodeList none;
      none.shareNode.push_back(sharedNode(1, {QStringLiteral("tunnel")}));
      t.proxy.siteSettings().control.specialNodeNullNotice = true;
      t.app.lines.applyNodeList(none);
      t.open(QStringLiteral("/lines_page"));
      QVERIFY(shows(window, says("Static & Exclusive", "定制专线")));
      QVERIFY(shows(window, says("buy", "购买")));
      saveScreenshot(window, QStringLiteral("connection_lines_intro_card"));
    });
  }
};

QTEST_MAIN(LinesPageTest)
#include "lines_page_test.moc"
