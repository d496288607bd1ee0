// Help, about, documents, invitation and agent pages.
#include "tests/ui/api/api_fixture.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/account/support/help_pages.hpp"
#include "ui/account/support/invite_pages.hpp"
#include "ui/account/support/support_texts.hpp"
#include "ui/foundation/api/site_settings.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/login/system_conf.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

// Puts a page straight into the test window, without the router. The window owns it from then on,
// but a test may delete it earlier to make room for the next one.
template <class Page>
Page* place(TestApp& app, Page* page) {
  page->setParent(app.window.get());
  page->setGeometry(app.window->rect());
  // Needed after setParent, which hides the widget.
  page->show();
  // Moves the page below the window's other children, so that it does not cover them.
  page->lower();
  return page;
}

// A section is open when its header button is checked. The names come back in the fixed order of
// this list, so the result can be compared with a plain list. The page must have the four headers.
QStringList expandedSections(QWidget* page) {
  QStringList open;
  for (const char* name : {"issueAccount", "issueFinance", "issueLine", "issueOther"})
    if (page->findChild<QToolButton*>(QString(name) + "Header")->isChecked()) open << name;
  return open;
}

}  // namespace

// Most slots run their body once per language with a new TestApp, since a page takes its texts
// from the language in effect. A failed check inside such a body leaves just that lambda, so the
// other language still runs.
class HelpInvitePagesTest : public QObject {
  Q_OBJECT
 private slots:
  void helpOpensTheSectionTheTopicNames() {
    inEachLanguage([](Language language) {
      TestApp app;
      auto* none = place(app, new CommonIssuePage(std::nullopt, std::nullopt));
      QVERIFY(expandedSections(none).isEmpty());
      // The sections load from the event loop, so the loading label can be seen here, before any
      // events have run. The wait below then sees it replaced by the items.
      QVERIFY(none->findChild<QLabel*>("issueLineLoading"));
      QTRY_VERIFY(!none->findChild<QLabel*>("issueLineLoading"));
      QVERIFY(none->findChild<QWidget*>("issueLineItem0"));
      delete none;

      const QString lineTopic = language == Language::Chinese ? "节点问题" : "Line issue";
      // The extra words after the section title must not prevent the match.
      auto* line = place(app, new CommonIssuePage(lineTopic + " (more)", std::nullopt));
      QCOMPARE(expandedSections(line), QStringList{"issueLine"});
      QTRY_VERIFY(line->findChild<QWidget*>("issueLineItem0"));
      saveScreenshot(app.window.get(), "help_line_issue");
      delete line;

      // The second argument names a question inside the section. It carries both languages and
      // some trailing text, and still has to open item 1 and leave item 0 closed.
      auto* others =
          place(app, new CommonIssuePage(support_texts::others.text(),
                                         QString("How do I contact support? / 如何联系客服？ (from the menu)")));
      QCOMPARE(expandedSections(others), QStringList{"issueOther"});
      QTRY_VERIFY(others->findChild<QToolButton*>("issueOtherItem1Header"));
      QVERIFY(others->findChild<QToolButton*>("issueOtherItem1Header")->isChecked());
      QVERIFY(!others->findChild<QToolButton*>("issueOtherItem0Header")->isChecked());
      delete others;
      // A topic that fits no section opens none, the same as having no topic. This page is not
      // deleted here and goes with the window.
      auto* nothing = place(app, new CommonIssuePage(QString("Billing"), std::nullopt));
      QVERIFY(expandedSections(nothing).isEmpty());
    });
  }

  void everyHelpAssetLoads() {
    for (const char* asset : {"assets/doc/issue_account.json", "assets/doc/issue_finance.json",
                              "assets/doc/issue_line.json", "assets/doc/issue_other.json"}) {
      const auto items = loadIssueSection(asset);
      QVERIFY2(items && !items->isEmpty(), asset);
    }
    // A file that is absent gives no list at all, which differs from a list without items.
    QVERIFY(!loadIssueSection("assets/doc/missing.json"));
  }

  void aboutShowsItsRows() {
    inEachLanguage([](Language) {
      TestApp app;
      ContactInfo contact{"help@kelvra.test", "@kelvra_help", "https://www.kelvra.test"};
      auto* about = place(app, new AboutUsPage(contact, "1.2.3"));
      QCOMPARE(about->findChild<QLabel*>("aboutVersion")->text(), QString("Version 1.2.3"));
      // The expected text is the same in both language runs, so this label must not be translated.
      QCOMPARE(about->findChild<QLabel*>("aboutEmailText")->text(), QString("email: help@kelvra.test"));
      QCOMPARE(about->findChild<QLabel*>("aboutWebText")->text(), QString("web: https://www.kelvra.test"));
      QVERIFY(about->findChild<QWidget*>("aboutTelegram"));
      saveScreenshot(app.window.get(), "about_us");
      about->findChild<QPushButton*>("aboutEmailCopyCopy")->click();
      // Compared without waiting, because the fake host stores the text before it schedules the
      // callback.
      QCOMPARE(app.host.clipboard, QString("help@kelvra.test"));
      delete about;
      contact.telegram = "x";
      about = place(app, new AboutUsPage(contact, "1.2.3"));
      // With "x" in place of "@kelvra_help" the Telegram row is not built at all; a row that was
      // merely hidden would still be found.
      QVERIFY(!about->findChild<QWidget*>("aboutTelegram"));
    });
  }

  void documentsRender() {
    inEachLanguage([](Language language) {
      TestApp app;
      for (const char* asset : {"assets/doc/agreement.md", "assets/doc/privacy.md"}) {
        auto* page = place(app, new DocumentPage(asset));
        // Checked before events run, while the document is still loading. isVisible() can be true
        // here because TestApp shows its window.
        QVERIFY(page->findChild<QLabel*>("documentLoading")->isVisible());
        QTRY_VERIFY(page->loaded());
        auto* view = page->findChild<QTextBrowser*>("documentView");
        QVERIFY(view->isVisible());
        // The titles looked for are English in both language runs.
        QVERIFY(
            view->toPlainText().contains(QString(asset).contains("agreement") ? "User Agreement" : "Privacy Policy"));
        QVERIFY(!view->toPlainText().contains("##"));  // rendered, not shown as source
        saveScreenshot(app.window.get(), QString("document_") + QFileInfo(asset).baseName());
        delete page;
      }
      auto* missing = place(app, new DocumentPage("assets/doc/missing.md"));
      // A load that never succeeds gives nothing to wait for, so the test lets events run for a
      // short while and then checks that the page still says it is loading.
      QTest::qWait(20);
      QVERIFY(!missing->loaded());
      QVERIFY(missing->findChild<QLabel*>("documentLoading")->isVisible());
      Q_UNUSED(language);
    });
  }

  void inviteCopiesTheInvitationText() {
    // The whole text is compared, line breaks included, so a change of wording or spacing in
    // either language has to be made here too.
    QCOMPARE(invitationText("AB12", "https://k.test", Language::English),
             QString("I am using Kelvra and my invitation code is: \nAB12The official website  is: \nhttps://k.test"
                     "After downloading and installing, in [Me - Account Binding], fill in my invitation code and "
                     "you can get more trial benefits!"));
    QCOMPARE(invitationText("AB12", "https://k.test", Language::Chinese),
             QString("我正在使用Kelvra.\n我的邀请码是:AB12\n他家的官网是:https://k.test"
                     "\n下载安装后，在[我的-账号绑定]里，填写我的邀请码，你可以获得更多试用福利!"));
    inEachLanguage([](Language language) {
      TestApp app;
      QString site = "https://www.kelvra.test";
      // The page is given a function and not the values, and the lambda holds `site` by reference.
      // That is how the later change reaches the page.
      auto* page = place(app, new InviteFriendPage([&site] { return InviteFriendPage::Inputs{"KV7Q2", site}; }));
      QCOMPARE(page->findChild<QLabel*>("inviteCode")->text(), QString("KV7Q2"));
      page->findChild<QPushButton*>("copyInviteCode")->click();
      QTRY_COMPARE(app.host.clipboard, invitationText("KV7Q2", site, language));
      // Awaited, since the fake host reports a finished copy from the event loop.
      QTRY_COMPARE(app.window->overlay().currentKind(), NoticeKind::Success);
      saveScreenshot(app.window.get(), "invite_friend");
      // A change of the site address reaches the next copy without a redraw.
      site = "https://new.kelvra.test";
      page->findChild<QPushButton*>("copyInviteCode")->click();
      QTRY_VERIFY(app.host.clipboard.contains("https://new.kelvra.test"));
    });
  }

  // The invitation page as the program shows it follows a change of the site settings
  // (a later login's settings): the copied text names the new web site.
  void inviteFollowsTheSiteSettings() {
    ApiFixture fixture;
    auto& server = fixture.addServer();
    const QString host = ApiFixture::host(server);
    TestApp app;
    // The client and the settings must be in the scope before the route is opened, as the page is
    // built from it.
    app.useApiClient(fixture.options(host, {}, host, host), ApiFixture::device());
    ProxySettingsState settings;
    settings.siteSettings().sys.webSide = "https://www.kelvra.test";
    app.scope.proxySettings = &settings;
    UserProfile profile = makeProfile(3);
    // The inviter code comes from the profile in the account state, and the web site from the site
    // settings.
    profile.inviter = "KV7Q2";
    app.account.setUserProfile(profile);
    app.window->router().open("/invite_friend_page");
    auto* copy = app.window->router().currentWidget()->findChild<QPushButton*>("copyInviteCode");
    QVERIFY(copy);
    copy->click();
    QTRY_VERIFY(app.host.clipboard.contains("https://www.kelvra.test"));

    // Scripted before the load starts, so that its request gets this answer. The backup and rule
    // file addresses name the test server itself, which keeps any requests to them on loopback.
    server.script("/api_v2/settings/site",
                  kelvra::test::ScriptedAnswer::with_data(
                      {{"sys",
                        {{"email", "support@kelvra.test"},
                         {"telegram", "@kelvra_demo"},
                         {"web_side", "https://new.kelvra.test"}}},
                       {"backup", {server.ip_url()}},
                       {"acl", {{"url", server.ip_url() + "/files/acl_platform.conf"}, {"md5", ""}}},
                       {"dns", {{"secure", "doh://223.5.5.5:443#dns.alidns.com"}, {"bare", "180.76.76.76"}}}}));
    const SystemConfPlaces places{*app.scope.api, *app.preferences, app.files.rootPath(), app.files.ruleDir()};
    // Stays empty until the callback runs, which tells a load that has not ended from one that
    // ended with another outcome.
    std::optional<SystemConfOutcome> outcome;
    loadSystemConf(settings, places, profile.uid, "9", nullptr, [&](SystemConfReport done) { outcome = done.outcome; });
    // The load gets 30 seconds, more than the usual wait of these macros.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
    QCOMPARE(*outcome, SystemConfOutcome::Fetched);
    QCOMPARE(settings.siteSettings().sys.webSide, QString("https://new.kelvra.test"));
    // Emptied so that the text seen below can come from the second click alone.
    app.host.clipboard.clear();
    // The route is not opened again: the page that was built with the old address has to copy the
    // new one.
    app.window->router().currentWidget()->findChild<QPushButton*>("copyInviteCode")->click();
    QTRY_VERIFY(app.host.clipboard.contains("https://new.kelvra.test"));
  }

  void agentLoadsItsReport() {
    inEachLanguage([](Language) {
      ApiFixture fixture;
      auto& server = fixture.addServer();
      server.script("/api_v2/agent_detail", kelvra::test::ScriptedAnswer::with_data(
                                                {{"over_view",
                                                  {{"uid", 1},
                                                   {"slave_count", 2},
                                                   {"vip_count", 1},
                                                   {"pending_money", 0},
                                                   {"scale", 10},
                                                   {"settle_type", 1}}},
                                                 {"today", {{"new_slave", 0}, {"order", 0}, {"money", 0}}},
                                                 {"month", {{"new_slave", 2}, {"order", 1}, {"money", 990}}}}));
      // Declared before the app because locals are destroyed in reverse order: the window and its
      // pages go first, then the client they use, then the server.
      auto api = fixture.client(ApiFixture::host(server));
      TestApp app;
      auto* page = place(app, new AgentPage(*api, 10001));
      // Connecting after the page is built is early enough, as the load ends from the event loop.
      QSignalSpy ended(page, &AgentPage::loadEnded);
      QTRY_COMPARE(app.window->overlay().currentKind(), NoticeKind::Progress);
      QTRY_COMPARE(ended.size(), 1);
      QVERIFY(page->report().has_value());
      // The progress notice must be gone by the time loadEnded has been seen.
      QVERIFY(!app.window->overlay().isShowing());
      saveScreenshot(app.window.get(), "agent");
      delete page;

      // Another code: no message, only the progress notice came and went.
      server.script("/api_v2/agent_detail", kelvra::test::ScriptedAnswer::with_data(nullptr, 1100));
      // A new page starts its own load and now receives code 1100 without data. loadEnded has to
      // come in this case too, or a caller waiting for it would hang.
      page = place(app, new AgentPage(*api, 10001));
      QSignalSpy again(page, &AgentPage::loadEnded);
      QTRY_COMPARE(again.size(), 1);
      QVERIFY(!page->report().has_value());
      QVERIFY(!app.window->overlay().isShowing());
    });
  }
};

// Supplies main() with an application object, which the widgets need, and runs the private slots
// in their declared order.
QTEST_MAIN(HelpInvitePagesTest)
#include "help_invite_pages_test.moc"
