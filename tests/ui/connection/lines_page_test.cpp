// The lines list with the demo account's node list: cards, chips, delays, group ping,
// picking a row by mouse, keyboard and accessibility action, the fetch at set-up, the
// intro card and the site settings that show it.
#include "ui/connection/lines/lines_page.hpp"
#include "tests/ui/connection/connection_fixture.hpp"
#include "ui/connection/lines/lines_view.hpp"
#include "ui/foundation/config/outbound.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTextDocumentFragment>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

// The list is driven through its view, its keyboard handling and its accessibility interface, and
// checked through the model's roles, the router and the calls recorded by the bridge. Rows are
// found by tag: s_ with the id for a shared node, p_ with the id for a special line. Some roles
// hold HTML, which is turned into plain text here, with non-breaking spaces as ordinary blanks,
// before it is compared. After a pick, settle() completes the navigation, and the recorded start
// call then tells which line was used.
QString plain(const QString& html) {
  return QTextDocumentFragment::fromHtml(html).toPlainText().replace(QChar(0xa0), QLatin1Char(' '));
}

QString detail(const LinesPage* page, const QString& tag) {
  // For a tag that is not in the list the index is invalid and its data empty, so a comparison
  // fails on an empty text.
  return plain(page->row(tag).data(LinesModel::DetailHtmlRole).toString());
}

// The header rows of the cards called `card`.
int cardCount(const LinesPage* page, const QString& card) {
  int count = 0;
  const LinesModel& model = page->model();
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row);
    // Counting header rows alone gives one per card, however many lines the card holds.
    if (model.row(row).kind == LinesModel::Kind::CardHeader && index.data(LinesModel::CardRole).toString() == card)
      ++count;
  }
  return count;
}

// A left click on the row of `tag`, as a person makes it.
void clickRow(LinesPage* page, const QString& tag) {
  const QModelIndex index = page->row(tag);
  // On failure this leaves only the helper: the test is marked as failed, but its next statements
  // still run.
  QVERIFY(index.isValid());
  // A row outside the visible part would have its centre outside the viewport, and the click would
  // miss it.
  page->view()->scrollTo(index);
  // An item view takes its mouse events on the viewport, and visualRect() is in the viewport's
  // coordinates.
  QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, {}, page->view()->visualRect(index).center());
}

// The line the connect page was opened with, by its outbound.
QString startedOutbound(ConnectionApp& t) {
  // The start call is made only after a delay on the test clock, so time must move before the
  // calls are read. Call this after settle(), once the connect page is open.
  t.app.clock.advance(100);
  const auto starts = t.app.bridge.callsOf(QStringLiteral("start_system"));
  // The last start counts. With none recorded the result is empty, so the caller's comparison
  // fails instead of reading a missing entry.
  return starts.isEmpty() ? QString() : starts.last().argument.toMap().value(QStringLiteral("outbound")).toString();
}

QString outboundOf(const SharedNode& node) {
  // Builds the expected JSON from the node's own id, link, name and country, so a comparison
  // covers the whole outbound and not just the id.
  return outboundJson(sharedNodeOutbound(node.id, node.link, node.nodeName, node.country));
}

// Records the areas of the viewport that are painted.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget* watched) { watched->installEventFilter(this); }
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Regions add up over several paint events until the test clears them. The filter returns
    // false, so the widget still gets the event and paints as usual.
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

}  // namespace

// Each test starts from a new ConnectionApp, so build counts, requests and recorded bridge calls
// are those of that test alone.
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
    // Three nodes make two groups: s_1 and s_3 are "standard", s_2 is "premium".
    QCOMPARE(cardCount(page, QStringLiteral("nodeGroupCard")), 2);
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("nodeGroupCardTitle"))->text(), QStringLiteral("standard"));
    QCOMPARE(cardCount(page, QStringLiteral("specialLineCard")), 1);
    QCOMPARE(cardCount(page, QStringLiteral("specialIntroCard")), 0);
    const QStringList chips = page->row(QStringLiteral("s_1")).data(LinesModel::FeaturesRole).toStringList();
    QCOMPARE(chips.size(), 2);
    QCOMPARE(chips[0], QStringLiteral("Streaming"));
    // No delay has been measured yet, so the text ends after the bandwidth. The last blank is the
    // non-breaking space that follows it.
    QCOMPARE(detail(page, QStringLiteral("s_1")), QStringLiteral("Bandwidth:100M "));
    const QModelIndex special = page->row(QStringLiteral("p_501"));
    QCOMPARE(special.data(Qt::AccessibleTextRole).toString(), QStringLiteral("My line"));
    QCOMPARE(plain(special.data(LinesModel::DaysHtmlRole).toString()),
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
    // findChild returns the first button of this name, which belongs to the "standard" card; the
    // expected list below is built for that group.
    qobject_cast<QAbstractButton*>(page->findChild<QWidget*>(QStringLiteral("pingGroupButton")))->click();
    const auto pings = t.app.bridge.callsOf(QStringLiteral("ping"));
    QCOMPARE(pings.size(), 1);
    // The order matters: the ping must list the outbounds as the node list does, s_1 and then s_3,
    // leaving out the premium s_2.
    QStringList expected;
    for (const auto& node : list.shareNode)
      if (node.nodetype == QStringLiteral("standard")) expected << outboundOf(node);
    QCOMPARE(pings[0].argument.toStringList(), expected);

    // Taken before the answers arrive. An unchanged build count and an equal index for s_1
    // afterwards show that the rows were updated in place.
    const int builds = page->buildCount();
    const QModelIndex row = page->row(QStringLiteral("s_1"));
    // Created once the page is built, so it records the changes made by the Ping answers and none
    // from the set-up.
    QSignalSpy changes(&page->model(), &QAbstractItemModel::dataChanged);
    // One event text carries two answers, separated by bars. Each must lead to its own
    // dataChanged.
    t.app.bridge.emitEvent(QStringLiteral("Ping tag:s_1,delay:351|Ping tag:s_3,delay:0|"));
    QCOMPARE(page->buildCount(), builds);
    QCOMPARE(page->row(QStringLiteral("s_1")), row);
    // Each answer changes its own row, and nothing else.
    QCOMPARE(changes.size(), 2);
    // The first two arguments of dataChanged are the top-left and bottom-right index. Both being
    // s_1 means a range of a single row.
    QCOMPARE(changes[0][0].toModelIndex(), row);
    QCOMPARE(changes[0][1].toModelIndex(), row);
    QCOMPARE(changes[1][0].toModelIndex(), page->row(QStringLiteral("s_3")));
    QCOMPARE(detail(page, QStringLiteral("s_1")), QStringLiteral("Bandwidth:100M Delay : 351 ms"));
    // 351 ms is the lowest delay in the yellow band, so that colour's name must be in the row's
    // HTML.
    QVERIFY(row.data(LinesModel::DetailHtmlRole).toString().contains(QColor(255, 235, 59).name()));
    // A delay of 0 is shown as a timeout. The two blanks are the one after the colon and the
    // leading one of " Timeout".
    QCOMPARE(detail(page, QStringLiteral("s_3")), QStringLiteral("Bandwidth:100M Delay :  Timeout"));
    // A new node list rebuilds; the delays stay.
    t.app.lines.applyNodeList(demoNodeList(4));
    QCOMPARE(page->buildCount(), builds + 1);
    // Delays are kept by tag in the lines state and not in the rows, so s_1 gets its 351 ms back
    // after the rebuild.
    QCOMPARE(detail(page, QStringLiteral("s_1")), QStringLiteral("Bandwidth:100M Delay : 351 ms"));
  }

  // A Ping repaints its row's rectangle and nothing more of the list.
  void pingRepaintsOneRow() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    t.app.lines.applyNodeList(demoNodeList(4));
    t.open(QStringLiteral("/lines_page"));
    auto* page = t.find<LinesPage>(QStringLiteral("linesPage"));
    // A window that is not yet exposed receives no paint events, and nothing could be recorded.
    QVERIFY(QTest::qWaitForWindowExposed(t.app.window.get()));
    QWidget* viewport = page->view()->viewport();
    PaintRecorder recorder(viewport);
    ConnectionApp::settle();
    // Cleared after settle() has worked off the paints left from opening the page; otherwise they
    // would count towards the Ping.
    recorder.painted = {};
    t.app.bridge.emitEvent(QStringLiteral("Ping tag:s_2,delay:120|"));
    QTRY_VERIFY(!recorder.painted.isEmpty());
    // The first recorded paint may not be the last. This lets any further repaint happen too, so
    // that one outside the row would be caught.
    ConnectionApp::settle();
    const QRect row = page->view()->visualRect(page->row(QStringLiteral("s_2")));
    QVERIFY(!row.isEmpty());
    // Any other painted spot would enlarge the bounding rectangle. Painting is clipped to the
    // viewport, so a row that is partly out of view is compared by its visible part.
    QCOMPARE(recorder.painted.boundingRect(), row.intersected(viewport->rect()));
  }

  // A click on a row routes to the connect page with the line and auto-connect.
  void rowClickConnects() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    const NodeList list = demoNodeList(2);
    t.app.lines.applyNodeList(list);
    t.open(QStringLiteral("/desktop_home"));
    auto* page = t.find<LinesPage>(QStringLiteral("linesPage"));
    clickRow(page, QStringLiteral("s_2"));
    ConnectionApp::settle();
    const Location shown = Location::parse(t.router().currentLocation());
    QCOMPARE(shown.path, QStringLiteral("/kelvra"));
    QCOMPARE(shown.value(QStringLiteral("type")), std::optional(QStringLiteral("share")));
    QCOMPARE(shown.value(QStringLiteral("auto")), std::optional(QStringLiteral("true")));
    // The node at position 1 is s_2, the row that was clicked. This checks that the right line
    // reached the start call, which the path and the two query values above do not show.
    QCOMPARE(startedOutbound(t), outboundOf(list.shareNode[1]));
  }

  // Tab reaches a line; the arrows pass over the group headers; Enter and Space pick the
  // current line as a click does.
  void keyboardPicksALine_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }
  void keyboardPicksALine() {
    QFETCH(int, key);
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    const NodeList list = demoNodeList(3);  // s_1, s_3 "standard", s_2 "premium"
    t.app.lines.applyNodeList(list);
    t.open(QStringLiteral("/desktop_home"));
    QWidget* window = t.app.window.get();
    // An inactive window has no focus widget, so the Tab walk below needs the window to be active
    // first.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto* page = t.find<LinesPage>(QStringLiteral("linesPage"));
    window->setFocus();
    // The limit of 40 ends the walk if Tab never reaches the list; the comparison after the loop
    // then fails instead of the test hanging.
    for (int presses = 0; presses < 40 && QApplication::focusWidget() != page->view(); ++presses)
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page->view());
    // Arriving by Tab must already make a line current, though the list begins with a header.
    QVERIFY(LinesListView::isLine(page->view()->currentIndex()));
    // The special line's card comes first; two steps down pass its end and a header.
    QCOMPARE(page->view()->currentIndex(), page->row(QStringLiteral("p_501")));
    QTest::keyClick(page->view(), Qt::Key_Down);
    QCOMPARE(page->view()->currentIndex(), page->row(QStringLiteral("s_1")));
    // The next line is s_3 and not s_2, since rows follow the groups: "standard" holds s_1 and
    // s_3, then comes "premium" with s_2.
    QTest::keyClick(page->view(), Qt::Key_Down);
    QCOMPARE(page->view()->currentIndex(), page->row(QStringLiteral("s_3")));
    QTest::keyClick(page->view(), Qt::Key_Down);
    QCOMPARE(page->view()->currentIndex(), page->row(QStringLiteral("s_2")));
    // Going up must skip the premium header as well, back to the last standard line.
    QTest::keyClick(page->view(), Qt::Key_Up);
    QCOMPARE(page->view()->currentIndex(), page->row(QStringLiteral("s_3")));
    QTest::keyClick(page->view(), static_cast<Qt::Key>(key));
    ConnectionApp::settle();
    QCOMPARE(Location::parse(t.router().currentLocation()).path, QStringLiteral("/kelvra"));
    // Position 2 in the node list is s_3, the current row when the key was pressed. Starting s_1
    // or the special line would show that the key ignored the current row.
    QCOMPARE(startedOutbound(t), outboundOf(list.shareNode[2]));
  }

  // Through accessibility: the list's rows are named by their lines, described in the
  // interface's language, and the press action picks the line.
  void accessiblePressPicksALine() {
    inEachLanguage([](Language language) {
      ConnectionApp t;
      t.app.account.setUserProfile(makeProfile(3));
      const NodeList list = demoNodeList(2);
      t.app.lines.applyNodeList(list);
      t.open(QStringLiteral("/desktop_home"));
      auto* page = t.find<LinesPage>(QStringLiteral("linesPage"));
      // Qt's accessibility cache owns the interfaces returned here and below, so the test does not
      // delete them.
      QAccessibleInterface* accessibleList = QAccessible::queryAccessibleInterface(page->view());
      QVERIFY(accessibleList);
      QCOMPARE(accessibleList->role(), QAccessible::List);
      QCOMPARE(accessibleList->text(QAccessible::Name),
               language == Language::English ? QStringLiteral("Lines") : QString::fromUtf8("线路列表"));
      // Headers count as children too, which makes a child's number equal to its model row. The
      // lookup of s_2 below relies on it.
      QCOMPARE(accessibleList->childCount(), page->model().rowCount());
      QAccessibleInterface* row = accessibleList->child(page->row(QStringLiteral("s_2")).row());
      QVERIFY(row);
      QCOMPARE(row->role(), QAccessible::ListItem);
      // The name is the node's own in both languages; the description is what follows the
      // interface's language.
      QCOMPARE(row->text(QAccessible::Name), list.shareNode[1].nodeName);
      QVERIFY2(row->text(QAccessible::Description)
                   .contains(language == Language::English ? QStringLiteral("Bandwidth:") : QString::fromUtf8("带宽:")),
               qPrintable(row->text(QAccessible::Description)));
      QVERIFY(row->state().focusable);
      QCOMPARE(accessibleList->indexOfChild(row), page->row(QStringLiteral("s_2")).row());
      // A header row is no list item and has no action; its widget is its child.
      QAccessibleInterface* header = accessibleList->child(0);
      QVERIFY(!header->actionInterface());
      QCOMPARE(header->childCount(), 1);
      QAccessibleActionInterface* action = row->actionInterface();
      QVERIFY(action);
      QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
      action->doAction(QAccessibleActionInterface::pressAction());
      ConnectionApp::settle();
      QCOMPARE(Location::parse(t.router().currentLocation()).path, QStringLiteral("/kelvra"));
      QCOMPARE(startedOutbound(t), outboundOf(list.shareNode[1]));
    });
  }

  void deniedRowStays() {
    ConnectionApp t;
    UserProfile profile = makeProfile(4);
    // Role 4 is checked for traffic first, so with both traffic values at 0 the refusal must be
    // trafficUsedDialog.
    profile.flow = 0;
    profile.pflow = 0;
    t.app.account.setUserProfile(profile);
    t.app.lines.applyNodeList(demoNodeList(2));
    t.open(QStringLiteral("/lines_page"));
    clickRow(t.find<LinesPage>(QStringLiteral("linesPage")), QStringLiteral("s_1"));
    ConnectionApp::settle();
    // The page must stay as it was, with the dialog on top of it: a refused line does not
    // navigate.
    QCOMPARE(t.router().currentPath(), QStringLiteral("/lines_page"));
    QCOMPARE(t.app.scope.dialogs->topContent()->objectName(), QStringLiteral("trafficUsedDialog"));
  }

  void fetchAtSetUp() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    // No list is applied before the page opens, so the page has to ask the service itself. This
    // answer, with code 0, must be in place by then.
    t.app.service.nodeListAnswer = ServiceAnswer<NodeList>{0, QStringLiteral("ok"), demoNodeList(2)};
    t.open(QStringLiteral("/lines_page"));
    // The answer arrives through the event loop, so the row is polled for. Until then the index
    // for s_2 is invalid.
    QTRY_VERIFY(t.find<LinesPage>(QStringLiteral("linesPage"))->row(QStringLiteral("s_2")).isValid());
    QCOMPARE(t.app.service.requests.value(0), (std::pair<QString, qint64>(QStringLiteral("nodeList"), 42)));
    QVERIFY(!t.app.scope.overlay->isShowing());
  }

  void failedFetchShowsNetworkError() {
    ConnectionApp t;
    t.app.account.setUserProfile(makeProfile(3));
    // Neither a list nor an answer is in place, so the page's own request fails. Unlike in the
    // refresh test on the home page, nothing is clicked.
    t.open(QStringLiteral("/lines_page"));
    QTRY_COMPARE(t.app.scope.overlay->currentText(), QStringLiteral("Network Error"));
    QCOMPARE(t.app.scope.overlay->currentKind(), std::optional(NoticeKind::ShortError));
  }

  void fiveFeaturesThreeChipsAndIntroCard() {
    ConnectionApp t;
    // The intro card needs this setting and a list without special lines. Both are in place before
    // the page opens.
    t.proxy.siteSettings().control.specialNodeNullNotice = true;
    NodeList list;
    list.shareNode.push_back(sharedNode(1, {QStringLiteral("ipv6"), QStringLiteral("gpt"), QStringLiteral("udp"),
                                            QStringLiteral("netflix"), QStringLiteral("steam")}));
    t.app.lines.applyNodeList(list);
    t.open(QStringLiteral("/lines_page"));
    auto* page = t.find<LinesPage>(QStringLiteral("linesPage"));
    // Five features go in and three come out: the role already holds the shortened list, so the
    // limit is not left to the painting.
    QCOMPARE(page->row(QStringLiteral("s_1")).data(LinesModel::FeaturesRole).toStringList().size(), 3);
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("specialIntroCard")));
    // The buy button leads to the help page with a topic, not to the market.
    qobject_cast<QAbstractButton*>(page->findChild<QWidget*>(QStringLiteral("specialIntroBuy")))->click();
    ConnectionApp::settle();
    const Location shown = Location::parse(t.router().currentLocation());
    QCOMPARE(shown.path, QStringLiteral("/common_issue_page"));
    QCOMPARE(shown.value(QStringLiteral("topic")), std::optional(QStringLiteral("Line issue")));
  }

  // New site settings reach a list on screen: the intro card comes and goes.
  void followsSiteSettings() {
    ConnectionApp t;
    NodeList list;
    list.shareNode.push_back(sharedNode(1));
    t.app.lines.applyNodeList(list);
    t.open(QStringLiteral("/lines_page"));
    auto* page = t.find<LinesPage>(QStringLiteral("linesPage"));
    QCOMPARE(cardCount(page, QStringLiteral("specialIntroCard")), 0);
    SiteSettings fetched = t.proxy.siteSettings();
    fetched.control.specialNodeNullNotice = true;
    // Changing the settings in place, as other tests do before opening, would not tell a page
    // already on screen. Applying a changed copy does.
    t.proxy.applySiteSettings(fetched);
    // Still the same page object: the list is refreshed in place, not replaced by a new page.
    QCOMPARE(t.find<LinesPage>(QStringLiteral("linesPage")), page);
    QCOMPARE(cardCount(page, QStringLiteral("specialIntroCard")), 1);
    const int builds = page->buildCount();
    t.proxy.applySiteSettings(fetched);  // the same settings again: nothing to redo
    QCOMPARE(page->buildCount(), builds);
    fetched.control.specialNodeNullNotice = false;
    t.proxy.applySiteSettings(fetched);
    QCOMPARE(cardCount(page, QStringLiteral("specialIntroCard")), 0);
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
      // 5 days left with status 0: the line has not expired, so the row shows maintenance.
      SpecialLine repairing = specialLine(502, 5, 0);
      repairing.nodeName.clear();
      list.specialNode.push_back(repairing);
      t.app.lines.applyNodeList(list);
      // One delay for each case: 85 is green, 620 yellow, 1500 red, and -1 a timeout.
      t.app.lines.setLineDelay(QStringLiteral("s_1"), 85);
      t.app.lines.setLineDelay(QStringLiteral("s_2"), 620);
      t.app.lines.setLineDelay(QStringLiteral("s_3"), 1500);
      t.app.lines.setLineDelay(QStringLiteral("s_4"), -1);
      t.open(QStringLiteral("/desktop_home"));
      QWidget* window = t.app.window.get();
      // The long name is looked for in full, though it is cut when drawn, so the row has to keep
      // its whole text.
      for (const QString& text : {QStringLiteral("A very long line name that has to be cut with an ellipsis somewhere"),
                                  QStringLiteral("ChatGPT"), QStringLiteral("netflix"), QString::fromUtf8("移动"),
                                  says("under maintenance", "线路检修中")})
        QVERIFY(shows(window, text));
      saveScreenshot(window, QStringLiteral("connection_lines_page"));
      NodeList none;
      none.shareNode.push_back(sharedNode(1, {QStringLiteral("tunnel")}));
      // Set before the list is applied and the page opened. The list has one shared node and no
      // special line, which is when the introduction card appears.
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
