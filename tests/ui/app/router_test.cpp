// Routes: the "/home" redirect for each status and tag, the connect page's parameters
// (round trip and bad input), registered pages, navigation and the back keys.
#include "ui/foundation/app/router.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/app/home_redirect.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/common/base64_utf8.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"

#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

// Follows a location from text to shown page: redirectHome turns "/home" into a location using the
// lines known to a LinesState, routeArgs decodes the record in that location, and the router of a
// TestApp window shows the page or the error page. The two record builders give equal records for
// equal arguments, so a decoded record can be compared whole with a freshly built one. The test
// pages are registered once, before the tests run, and the connect page leaves its arguments and a
// count in file-level variables.
SharedNode node(qint64 id, const QString& type) {
  SharedNode n;
  n.id = id;
  n.nodeName = QStringLiteral("node %1").arg(id);
  n.country = QStringLiteral("jp");
  n.nodetype = type;
  n.link = QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw==@1.2.3.4:8388#x+y/z");
  n.bandwidth = 100;
  n.bear = 3;
  n.feature = {QStringLiteral("stream"), QStringLiteral("game")};
  return n;
}

SpecialLine special(qint64 id) {
  SpecialLine l;
  l.id = id;
  l.packageName = QStringLiteral("专线");
  l.country = QStringLiteral("us");
  l.link = QStringLiteral("ss://abc");
  l.remain = 12;
  l.status = 1;
  return l;
}

// Gives the text a route carries in "param": the record as JSON, then Base64 of its UTF-8.
// ordered_json keeps the keys as inserted, where plain nlohmann::json would sort them by name and
// the check for a leading "id" would fail.
QString param(const nlohmann::ordered_json& json) { return base64Utf8(QString::fromStdString(json.dump())); }

// Pages that record what their route handed them.
RouteArgs lastArgs;
// Runs on over the whole program and is never reset, so a test compares it with a value taken just
// before its own step.
int connectPages = 0;

// The object names are what the tests compare to learn which page is on top. Only the connect page
// records its arguments.
void registerTestPages() {
  registerPage("/kelvra", [](AppScope&, const RouteArgs& args) -> QWidget* {
    lastArgs = args;
    ++connectPages;
    auto* page = new QLabel("connect");
    page->setObjectName("connectPage");
    return page;
  });
  registerPage("/market", [](AppScope&, const RouteArgs&) -> QWidget* {
    auto* page = new QLabel("market");
    page->setObjectName("marketPage");
    return page;
  });
  registerPage("/login", [](AppScope&, const RouteArgs&) -> QWidget* {
    auto* page = new QLabel("login");
    page->setObjectName("loginPage");
    return page;
  });
}

}  // namespace

class RouterTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { registerTestPages(); }

  // "/home" is a source for the redirect and not a route of its own, so the table must not list
  // it.
  void theTableHasTwentyFiveRoutes() {
    QCOMPARE(routePaths().size(), 25);
    QCOMPARE(routePaths().first(), QString("/splash"));
    QVERIFY(!isRoute("/home"));
    QVERIFY(!isRoute("/404"));
  }

  void homeRedirect_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type");
    QTest::newRow("idle") << false << "s_12" << "/desktop_home" << "";
    QTest::newRow("connected shared") << true << "s_12" << "/kelvra" << "share";
    QTest::newRow("connected special") << true << "p_7" << "/kelvra" << "special";
    QTest::newRow("shared node gone") << true << "s_99" << "/desktop_home" << "";
    QTest::newRow("special line gone") << true << "p_99" << "/desktop_home" << "";
    QTest::newRow("no line") << true << "" << "/desktop_home" << "";
    QTest::newRow("other tag") << true << "x_12" << "/desktop_home" << "";
  }
  void homeRedirect() {
    QFETCH(bool, connected);
    QFETCH(QString, tag);
    QFETCH(QString, path);
    QFETCH(QString, type);
    ScriptedAccountService service;
    LinesState lines(service);
    lines.applyNodeList({{node(3, "A"), node(12, "B")}, {special(7)}, 3});
    const auto target = redirectHome(Location::parse("/home"), {connected, tag}, lines);
    QVERIFY(target);
    const Location location = Location::parse(*target);
    QCOMPARE(location.path, path);
    if (type.isEmpty()) return;
    QCOMPARE(location.query.size(), 3);
    // The query is compared by position, so the order type, auto, param is part of the expected
    // result.
    QCOMPARE(location.query[0].first, QString("type"));
    QCOMPARE(location.query[0].second, type);
    QCOMPARE(location.query[1], (QPair<QString, QString>{"auto", "false"}));
    QCOMPARE(location.query[2].first, QString("param"));
    // The record's JSON form: the account service's keys in its order.
    QCOMPARE(location.query[2].second, type == "share" ? param(node(12, "B").toJson()) : param(special(7).toJson()));
    QVERIFY(decodeBase64Utf8(location.query[2].second).value().startsWith(R"({"id":)"));
    // The redirect's own output goes back through routeArgs, which shows that the writing and the
    // reading side agree on the format.
    const auto args = routeArgs(location);
    QVERIFY(args);
    if (type == "share") QCOMPARE(args->sharedNode.value(), node(12, "B"));
    else QCOMPARE(args->specialLine.value(), special(7));
    QVERIFY(!args->autoConnect);
  }

  // An empty result means "no redirect". "/home2" shows that the whole path is compared and not
  // just its beginning.
  void onlyHomeIsRedirected() {
    ScriptedAccountService service;
    LinesState lines(service);
    QVERIFY(!redirectHome(Location::parse("/market"), {true, "s_1"}, lines));
    QVERIFY(!redirectHome(Location::parse("/home2"), {}, lines));
  }

  // In a query string "+" can be read as a space and "=" parts a key from its value, so build and
  // parse together must bring both through unchanged.
  void sharedNodeRoundTripsThroughTheParameter() {
    SharedNode n = node(5, "A");
    n.nodeName = QStringLiteral("东京 +/= 01");
    // A name whose bytes make "+", "/" and "=" appear in the base64 text.
    n.link = QStringLiteral("ss://>>>?~~~@host:1#\u00ff\u00fe");
    const QString encoded = param(n.toJson());
    // Guards the sample itself: the padding "=" is there only when the JSON's byte count is not a
    // multiple of 3, so a changed record could lose it and the round trip would prove less.
    QVERIFY(encoded.contains('+') || encoded.contains('/'));
    QVERIFY(encoded.contains('='));
    const QString location = Location::build("/kelvra", {{"type", "share"}, {"auto", "true"}, {"param", encoded}});
    const auto args = routeArgs(Location::parse(location));
    QVERIFY(args);
    QCOMPARE(args->sharedNode.value(), n);
    QVERIFY(args->autoConnect);
  }

  // The rows fail at successive stages: the type, the presence of the parameter, Base64, JSON
  // syntax, a JSON object, and last the record's fields. "wrong record" sends a well-formed
  // special line under the type "share", so only its fields can give it away.
  void unusableParametersShowTheErrorPage_data() {
    QTest::addColumn<QString>("location");
    const QString good = param(node(1, "A").toJson());
    QTest::newRow("no type") << Location::build("/kelvra", {{"param", good}});
    QTest::newRow("other type") << Location::build("/kelvra", {{"type", "vip"}, {"param", good}});
    QTest::newRow("share without param") << Location::build("/kelvra", {{"type", "share"}});
    QTest::newRow("not base64") << Location::build("/kelvra", {{"type", "share"}, {"param", "%%%"}});
    QTest::newRow("not json") << Location::build("/kelvra", {{"type", "share"}, {"param", base64Utf8("nope")}});
    QTest::newRow("json array") << Location::build("/kelvra", {{"type", "share"}, {"param", base64Utf8("[1]")}});
    QTest::newRow("wrong record") << Location::build("/kelvra",
                                                     {{"type", "share"}, {"param", param(special(3).toJson())}});
    QTest::newRow("missing key") << Location::build("/kelvra",
                                                    {{"type", "special"}, {"param", base64Utf8(R"({"id":1})")}});
    QTest::newRow("ticket without param") << QString("/work_order_desc");
  }
  void unusableParametersShowTheErrorPage() {
    QFETCH(QString, location);
    QVERIFY(!routeArgs(Location::parse(location)));
    TestApp app;
    // An unchanged count shows that the connect page was not even built, rather than built and
    // then replaced by the error page.
    const int before = connectPages;
    app.window->router().open(location);
    QCOMPARE(connectPages, before);
    QVERIFY(app.window->router().currentWidget()->objectName() == "errorPage");
    auto* text = app.window->router().currentWidget()->findChild<QLabel*>("errorPageText");
    QCOMPARE(text->text(), foundation_texts::innerError.text());
  }

  // This type is accepted without a "param": the page opens with neither record and without
  // connecting by itself.
  void emptyTypeOpensTheConnectPageWithoutALine() {
    TestApp app;
    app.window->router().open("/kelvra?type=empty");
    QCOMPARE(app.window->router().currentWidget()->objectName(), QString("connectPage"));
    QVERIFY(!lastArgs.sharedNode && !lastArgs.specialLine && !lastArgs.autoConnect);
  }

  // "/market/extra" begins with a registered path and still has no page. The router keeps the
  // location as it was asked for.
  void locationsWithoutAPageShowTheErrorPage() {
    TestApp app;
    for (const QString path : {"/no_such_page", "/market/extra"}) {
      app.window->router().open(path);
      QCOMPARE(app.window->router().currentWidget()->objectName(), QString("errorPage"));
      QCOMPARE(app.window->router().currentLocation(), path);
    }
  }

  void navigation() {
    TestApp app;
    Router& router = app.window->router();
    QSignalSpy changed(&router, &Router::locationChanged);
    router.open("/market");
    router.push("/settings");
    router.push("/login");
    QCOMPARE(router.locations(), (QStringList{"/market", "/settings", "/login"}));
    // QPointer turns null once the widget is deleted, and the retrying check gives a deferred
    // deletion time to happen.
    QPointer<QWidget> top = router.currentWidget();
    QVERIFY(router.pop());
    QTRY_VERIFY(!top);  // a page that leaves the stack is destroyed
    // Only the top entry changes, from "/settings" to "/login"; the count stays at 2.
    router.replace("/login");
    QCOMPARE(router.locations(), (QStringList{"/market", "/login"}));
    router.open("/home");  // idle: the redirect goes to the desktop home
    QCOMPARE(router.locations(), QStringList{"/desktop_home"});
    // The last page can't be popped, so the stack is never left empty by going back.
    QVERIFY(!router.pop());
    // One open, two pushes, one pop, one replace and the open of "/home" make six. The redirect
    // counts once and the refused pop not at all.
    QCOMPARE(changed.size(), 6);
  }

  void backKeysCloseDialogsThenPages() {
    TestApp app;
    Router& router = app.window->router();
    router.open("/market");
    router.push("/login");
    app.window->dialogs().open(new QLabel("dialog"));
    app.window->activateWindow();
    // Activation is asynchronous, and shortcuts in Qt need an active window, so keys sent earlier
    // could go unheard.
    QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
    QTest::keyClick(app.window.get(), Qt::Key_Escape);
    QVERIFY(!app.window->dialogs().hasDialog());
    // The first Escape was used up by the dialog, so both pages are still there.
    QCOMPARE(router.count(), 2);
    QTest::keyClick(app.window.get(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(router.locations(), QStringList{"/market"});
    bool intercepted = false;
    // The assignment both records the call and returns true, which claims the key: the Escape
    // below leaves the two pages in place.
    router.setBackInterceptor([&] { return intercepted = true; });
    router.push("/login");
    QTest::keyClick(app.window.get(), Qt::Key_Escape);
    QVERIFY(intercepted);
    QCOMPARE(router.count(), 2);
  }
};

QTEST_MAIN(RouterTest)
#include "router_test.moc"
