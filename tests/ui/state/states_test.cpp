// AccountState and LinesState.
#include "tests/ui/support/test_app.hpp"

#include <QSignalSpy>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

// Sets only the id and the type, which are what grouping and lookup go by in these tests; the
// other fields keep their defaults.
SharedNode node(qint64 id, const QString& type) {
  SharedNode n;
  n.id = id;
  n.nodetype = type;
  return n;
}

SpecialLine special(qint64 id) {
  SpecialLine l;
  l.id = id;
  return l;
}

}  // namespace

class StatesTest : public QObject {
  Q_OBJECT
 private slots:
  void trafficSyncTakesOnlyALowerSum_data() {
    QTest::addColumn<qint64>("flow");
    QTest::addColumn<qint64>("pflow");
    QTest::addColumn<qint64>("storedFlow");
    QTest::addColumn<qint64>("storedPflow");
    QTest::addColumn<bool>("notified");
    // Each row starts from a stored 10 + 100 = 110. Here 60 + 50 is also 110, and an equal sum is
    // not taken.
    QTest::newRow("equal sum") << qint64(60) << qint64(50) << qint64(10) << qint64(100) << false;
    // 20 + 50 = 70 is below 110, so both values are taken together, even though flow itself rises
    // from 10 to 20.
    QTest::newRow("lower sum, one value higher") << qint64(20) << qint64(50) << qint64(20) << qint64(50) << true;
    QTest::newRow("higher sum") << qint64(100) << qint64(100) << qint64(10) << qint64(100) << false;
  }
  void trafficSyncTakesOnlyALowerSum() {
    QFETCH(qint64, flow);
    QFETCH(qint64, pflow);
    QFETCH(qint64, storedFlow);
    QFETCH(qint64, storedPflow);
    QFETCH(bool, notified);
    TestApp app;
    UserProfile profile = makeProfile(3);
    profile.flow = 10;
    profile.pflow = 100;
    app.account.setUserProfile(profile);
    // Created after the profile is set, so that change is not counted.
    QSignalSpy changed(&app.account, &AccountState::changed);
    app.account.applyTrafficSync(flow, pflow);
    QCOMPARE(app.account.profile()->flow, storedFlow);
    QCOMPARE(app.account.profile()->pflow, storedPflow);
    QCOMPARE(changed.size(), notified ? 1 : 0);
    // The remaining traffic is the sum of both values, 70 in the accepted case.
    QCOMPARE(app.account.remainingTraffic().value(), storedFlow + storedPflow);
  }

  void withoutAProfileNothingChanges() {
    TestApp app;
    app.account.applyTrafficSync(1, 1);
    QVERIFY(!app.account.remainingTraffic());
    app.account.setUserEmail("a@b.cc");
    QVERIFY(!app.account.profile());
    // Starts as true, so a false below proves the callback ran. It is checked without waiting:
    // with no profile the answer comes within the call, and no request is sent.
    bool answered = true;
    app.account.refreshUser([&](bool ok) { answered = ok; });
    QVERIFY(!answered);
    QVERIFY(app.service.requests.isEmpty());
  }

  void secretKeepsTheFirstNonEmptyText() {
    TestApp app;
    app.account.setSessionSecret("first");
    app.account.setSessionSecret("");
    QCOMPARE(app.account.sessionSecret().value(), QString("first"));
    // A new secret does replace the one held; the first text is not kept for good.
    app.account.setSessionSecret("second");
    QCOMPARE(app.account.sessionSecret().value(), QString("second"));
  }

  void refreshUserReplacesOnlyOnSuccess() {
    TestApp app;
    app.account.setUserProfile(makeProfile(2));
    UserProfile fresh = makeProfile(3, "new@example.com");
    // The failing answer carries a complete profile on purpose: the code decides, not the presence
    // of a record.
    app.service.userInfoAnswer = ServiceAnswer<UserProfile>{1006, "bad", fresh};
    // An empty optional means no answer yet, which a plain bool could not tell from a failure.
    std::optional<bool> result;
    app.account.refreshUser([&](bool ok) { result = ok; });
    QTRY_VERIFY(result);
    QVERIFY(!*result);
    QCOMPARE(app.account.profile()->role, qint64(2));
    app.service.userInfoAnswer = ServiceAnswer<UserProfile>{0, "", fresh};
    QSignalSpy changed(&app.account, &AccountState::changed);
    // Without the reset, the wait below would end at once on the first request's answer.
    result.reset();
    app.account.refreshUser([&](bool ok) { result = ok; });
    QTRY_VERIFY(result);
    QVERIFY(*result);
    QCOMPARE(app.account.profile()->email, QString("new@example.com"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(app.service.requests.last(), (std::pair<QString, qint64>{"userInfo", 42}));
  }

  void clearTokenRemovesTheSavedToken() {
    TestApp app;
    app.preferences->saveToken("tok");
    QVERIFY(app.account.clearToken());
    QVERIFY(!app.preferences->readToken());
  }

  void nodeListGroupsByTypeInOrder() {
    TestApp app;
    QSignalSpy changed(&app.lines, &LinesState::changed);
    // B stands between the two A nodes, so the test shows that groups keep the order in which
    // types first appear and that nodes 1 and 3 end up together. The last value, 2, is the quick
    // node's id.
    app.lines.applyNodeList({{node(1, "A"), node(2, "B"), node(3, "A")}, {special(9)}, 2});
    QCOMPARE(changed.size(), 1);
    const auto& groups = app.lines.groups();
    QCOMPARE(groups.size(), std::size_t{2});
    QCOMPARE(groups[0].first, QString("A"));
    QCOMPARE(groups[0].second.size(), std::size_t{2});
    QCOMPARE(groups[0].second[1].id, qint64(3));
    QCOMPARE(groups[1].first, QString("B"));
    QCOMPARE(app.lines.countSharedNodes(), 3);
    QCOMPARE(app.lines.findQuickNode()->id, qint64(2));
    QCOMPARE(app.lines.firstSpecialLine()->id, qint64(9));
    // Lines are looked up by a key with a prefix, "p_" for special lines and "s_" for shared
    // nodes. Id 9 exists only as a special line, so "s_9" finds nothing.
    QCOMPARE(app.lines.findSpecialLine("p_9")->id, qint64(9));
    QVERIFY(!app.lines.findSharedNode("s_9"));
  }

  void aListWithoutSpecialLinesOrQuickNodeEmptiesThem() {
    TestApp app;
    app.lines.applyNodeList({{node(1, "A")}, {special(9)}, 1});
    // A new list replaces the old one completely; -1 as the quick node's id means there is none.
    app.lines.applyNodeList({{node(1, "A")}, {}, -1});
    QVERIFY(app.lines.specialLines().empty());
    QCOMPARE(app.lines.quickNodeId(), qint64(-1));
    QVERIFY(!app.lines.findQuickNode());
  }

  void delaysOutliveARefresh() {
    TestApp app;
    QSignalSpy delay(&app.lines, &LinesState::delayChanged);
    // Delays are kept by line key, apart from the node list, so the line need not be in a list
    // yet.
    app.lines.setLineDelay("s_1", 120);
    app.lines.setLineDelay("p_2", -1);
    QCOMPARE(delay.size(), 2);
    QCOMPARE(delay[0][0].toString(), QString("s_1"));
    app.lines.applyNodeList({{node(5, "A")}, {}, -1});
    QCOMPARE(app.lines.lineDelay("s_1").value(), 120);
    // -1 is a stored result and differs from having none: "s_5" is in the list but was never
    // measured, so it has no value.
    QCOMPARE(app.lines.lineDelay("p_2").value(), -1);
    QVERIFY(!app.lines.lineDelay("s_5"));
  }

  void fetchAppliesOnlyASuccessfulAnswer() {
    TestApp app;
    app.lines.applyNodeList({{node(1, "A")}, {}, 1});
    // True only if the callback came within 5000 ms and reported success, so each failing case
    // below needs just one check.
    const auto fetch = [&] {
      std::optional<bool> result;
      app.lines.fetchNodeList(42, [&](bool ok) { result = ok; });
      return QTest::qWaitFor([&] { return result.has_value(); }, 5000) && *result;
    };
    app.service.nodeListAnswer = ServiceAnswer<NodeList>{500, "server", std::nullopt};
    QVERIFY(!fetch());
    // Code 0 without a record counts as a failure too, as there is no list to apply.
    app.service.nodeListAnswer = ServiceAnswer<NodeList>{0, "", std::nullopt};
    QVERIFY(!fetch());
    app.service.nodeListAnswer = std::unexpected(ServiceFailure{"network"});
    QVERIFY(!fetch());
    QCOMPARE(app.lines.countSharedNodes(), 1);  // the last good list stays
    app.service.nodeListAnswer = ServiceAnswer<NodeList>{0, "", NodeList{{node(7, "Z"), node(8, "Z")}, {}, 7}};
    QVERIFY(fetch());
    // The count goes from 1 to 2, not 3: the fetched list replaces the old one.
    QCOMPARE(app.lines.countSharedNodes(), 2);
  }
};

QTEST_MAIN(StatesTest)
#include "states_test.moc"
