// The first minute against the test account service: the splash with and without a
// saved token, the welcome chooser and the visitor, the login and register pages with
// their answer codes, the account limit dialogs and the server-address help.
#include "core/account/body_cipher.hpp"
#include "tests/ui/account/account_fixture.hpp"
#include "ui/account/login/account_texts.hpp"
#include "ui/account/splash/server_host.hpp"
#include "ui/account/splash/splash_page.hpp"
#include "ui/foundation/storage/preferences.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;
namespace t = kelvra::ui::account_texts;

namespace {

// Which page answers with the code.
enum class Flow { TokenLogin, Visitor, LoginPage, RegisterPage };

}  // namespace

// limitCodesOpenTheirDialogs keeps a Flow in a test column, which goes through Qt's meta-type
// system. The macro specialises a Qt template at global scope, so it has to stay outside the
// unnamed namespace that holds the enum.
Q_DECLARE_METATYPE(Flow)

class EntryTest : public QObject {
  Q_OBJECT

  std::unique_ptr<AccountFixture> f_;

  // The fixture's clock moves by hand, so the splash time passes at once and without real waiting.
  // The default lands exactly on the end of the minimum show time, the first moment at which the
  // splash goes on to the token login or the chooser.
  void openSplashPast(int ms = SplashPage::kMinimumShowMs) {
    f_->router().open(QStringLiteral("/splash"));
    f_->app.clock.advance(ms);
  }
  // Fills and presses the login form.
  void login(const QString& email, const QString& password) {
    // The fields are looked up by object name, so the login page must be open already. Nothing
    // here waits for the answer: a caller can look at the busy state right after the press.
    f_->type(QStringLiteral("loginEmail"), email);
    f_->type(QStringLiteral("loginPassword"), password);
    f_->click(QStringLiteral("loginButton"));
  }
  // Needs the register page open. An empty `invite` is a valid form, while
  // formChecksStopBeforeAnyRequest shows that "ABCDE" is stopped on the page.
  void registerWith(const QString& email, const QString& password, const QString& invite) {
    f_->type(QStringLiteral("registerEmail"), email);
    f_->type(QStringLiteral("registerPassword"), password);
    f_->type(QStringLiteral("registerInvite"), invite);
    f_->click(QStringLiteral("registerButton"));
  }
  // All three conditions are needed. A login page above the splash is off "/splash" too, but its
  // count is 2; a login page opened alone may count 1, but has no profile until the login has gone
  // through.
  bool atHome() {
    return f_->router().currentPath() != QStringLiteral("/splash") && f_->router().count() == 1 &&
           f_->app.account.profile().has_value();
  }
  // Starts `flow` so that its request meets the queued answer.
  void runFlow(Flow flow) {
    // A caller that wants a certain answer queues it before this call, because the request starts
    // in here. The function returns without waiting for the answer.
    switch (flow) {
      case Flow::TokenLogin:
        // The token goes in before the splash opens, since the splash chooses by it: with a token
        // it logs in by itself, without one it shows the chooser that the visitor flow clicks.
        f_->app.preferences->saveToken(QStringLiteral("demo-token"));
        openSplashPast();
        break;
      case Flow::Visitor:
        openSplashPast();
        f_->click(QStringLiteral("visitorLink"));
        break;
      case Flow::LoginPage:
        f_->router().open(QStringLiteral("/login"));
        login(kDemoEmail, kDemoPassword);
        break;
      case Flow::RegisterPage:
        f_->router().open(QStringLiteral("/regist"));
        registerWith(QStringLiteral("new@kelvra.test"), QStringLiteral("abc123"), {});
        break;
    }
  }
  // Must name the request that runFlow causes for the same flow; an answer queued under another
  // path would not meet it and the test would run into its timeout.
  static std::string pathOf(Flow flow) {
    switch (flow) {
      case Flow::TokenLogin: return "/api_v2/login";
      case Flow::Visitor: return "/api_v2/user_create";
      case Flow::LoginPage: return "/api_v2/user_login";
      case Flow::RegisterPage: return "/api_v2/user_regist";
    }
    // Reached by no enumerator of today. A new Flow without a case here would get an empty path.
    return {};
  }

 private slots:
  // Qt calls this before each test function and again before each data row, so request counts,
  // dialogs and quits start afresh. A body run through inEachLanguage keeps one fixture for its
  // passes and has to undo its own changes.
  void init() { f_ = std::make_unique<AccountFixture>(); }
  // Frees the fixture before the next init. Without it the assignment there would build the new
  // fixture while the old one was still alive.
  void cleanup() { f_.reset(); }

  // No answer is queued, so the test server's ordinary reply has to carry the login through: uid
  // 10001 and the token "demo-token" come from there.
  void savedTokenLogsInToHomeAndSendsSetupOnce() {
    f_->app.preferences->saveToken(QStringLiteral("demo-token"));
    f_->router().open(QStringLiteral("/splash"));
    // The saved proxy settings are in before the token login can write the configuration.
    QVERIFY(f_->proxySettings.loaded());
    // Stops one millisecond short to test both sides of the limit: now neither chooser nor
    // request, and after one more millisecond the loading notice and the login.
    f_->app.clock.advance(SplashPage::kMinimumShowMs - 1);
    // The logo stays alone for the whole second, even though preparation is done.
    QVERIFY(!f_->find(QStringLiteral("welcomeChooser")));
    QCOMPARE(f_->requestsTo("/api_v2/login"), 0);
    f_->app.clock.advance(1);
    QCOMPARE(f_->overlay().currentText(), t::loadingDots.text());
    QTRY_VERIFY_WITH_TIMEOUT(atHome(), kWaitMs);
    const auto setups = f_->app.bridge.callsOf(QStringLiteral("setup"));
    QCOMPARE(setups.size(), qsizetype(1));
    // The environment goes under the body cipher, with the session token of the answer.
    const auto env = kelvra::account::decrypt_text(setups[0].argument.toMap().value("env").toString().toStdString());
    // Checked before the result is dereferenced below, so a text that can't be decrypted fails the
    // test here.
    QVERIFY(env);
    // The default makes a missing "token" compare as an empty string, which gives a readable
    // failure instead of an exception.
    QCOMPARE(nlohmann::json::parse(*env).value("token", std::string()), std::string("demo-token"));
    QVERIFY(!setups[0].argument.toMap().value("config").toString().isEmpty());
    QCOMPARE(f_->app.account.profile()->uid, qint64(10001));
    QCOMPARE(f_->requestsTo("/api_v2/login"), 1);
    // The splash's own "Loading..." went with it.
    QTRY_VERIFY_WITH_TIMEOUT(!f_->overlay().isShowing() || f_->overlay().currentText() != t::loadingDots.text(),
                             kWaitMs);
  }

  // For a token login both codes end the same way. 1018 has a dialog of its own in the visitor and
  // login page flows, which is why limitCodesOpenTheirDialogs_data has no token row for it.
  void refusedTokenIsClearedAndOpensLogin_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("1006 token invalid") << 1006;
    QTest::newRow("1018 device limit") << 1018;
  }
  void refusedTokenIsClearedAndOpensLogin() {
    QFETCH(int, code);
    f_->server().queue("/api_v2/login", AccountFixture::answer(code));
    // Read before the flow starts, because the refusal gives the client a new device id and the
    // old one could not be compared afterwards.
    const QString didBefore = f_->client->device().did;
    runFlow(Flow::TokenLogin);
    QTRY_COMPARE_WITH_TIMEOUT(f_->router().currentPath(), QStringLiteral("/login"), kWaitMs);
    QCOMPARE(f_->router().locations().size(), qsizetype(2));  // the splash stays under it
    QVERIFY(!f_->app.preferences->readToken());
    QVERIFY(f_->client->device().did != didBefore);
    // The new id has to reach the preferences as well as the client; the two must not drift apart.
    QCOMPARE(f_->app.preferences->readSavedUuid().value_or(QString()), f_->client->device().did);
    QVERIFY(!f_->overlay().isShowing());
  }

  void unknownTokenAnswerStaysAsErrorNotice() {
    f_->server().queue("/api_v2/login", AccountFixture::answer(4001));
    runFlow(Flow::TokenLogin);
    // The same code on the login page leaves a Progress notice with the same text, see
    // loginCodes_data. Here the kind is Error, so the kind is what tells the two flows apart.
    QTRY_VERIFY_WITH_TIMEOUT(f_->overlay().currentKind() == NoticeKind::Error, kWaitMs);
    QCOMPARE(f_->overlay().currentText(), QStringLiteral("error[4001] : refused] "));
  }

  void failedPreparationStaysOnTheLogo() {
    // A plain file takes the name "acl" under the root, which makes the preparation fail. The root
    // is created first because QFile::open doesn't make missing parent directories, and all this
    // must be done before the splash opens.
    QDir().mkpath(f_->app.files.rootPath());
    QFile blocker(f_->app.files.rootPath() + QStringLiteral("/acl"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // With a token saved, a login would be due at the end of the splash time; the zero count below
    // therefore shows that the failed preparation holds it back.
    f_->app.preferences->saveToken(QStringLiteral("demo-token"));
    openSplashPast();
    QVERIFY(f_->overlay().currentKind() == NoticeKind::ShortError);
    QCOMPARE(f_->overlay().currentText(), t::innerError.text());
    QVERIFY(!f_->find(QStringLiteral("welcomeChooser")));
    // A request that must not happen can't be waited for, so real time passes to let a wrong one
    // reach the server before the count.
    QTest::qWait(200);
    QCOMPARE(f_->requestsTo("/api_v2/login"), 0);
  }

  void chooserOpensLoginAndRegister() {
    inEachLanguage([&](Language) {
      // Each pass starts again from the splash, so the logo, the chooser and both pages are
      // pictured in the language of that pass.
      f_->router().open(QStringLiteral("/splash"));
      saveScreenshot(f_->app.window.get(), QStringLiteral("account_splash"));
      f_->app.clock.advance(SplashPage::kMinimumShowMs);
      QVERIFY(f_->find(QStringLiteral("welcomeChooser")));
      saveScreenshot(f_->app.window.get(), QStringLiteral("account_welcome"));
      f_->click(QStringLiteral("chooserLogin"));
      QCOMPARE(f_->router().currentPath(), QStringLiteral("/login"));
      // The login page opens ready for typing the e-mail.
      QVERIFY(QTest::qWaitForWindowActive(f_->app.window.get()));
      // Qt reports a focus widget for the active window alone, hence the wait for activation
      // before it. Focus may also settle a few events later, so it is polled.
      QTRY_COMPARE(QApplication::focusWidget(), f_->find<QWidget>(QStringLiteral("loginEmail")));
      saveScreenshot(f_->app.window.get(), QStringLiteral("account_login"));
      // Going back needs no new clock step: the chooser is still there and its register button can
      // be clicked at once. The register page below is left by its own back button instead, so
      // both ways back are covered.
      f_->router().pop();
      f_->click(QStringLiteral("chooserRegister"));
      QCOMPARE(f_->router().currentPath(), QStringLiteral("/regist"));
      saveScreenshot(f_->app.window.get(), QStringLiteral("account_register"));
      f_->click(QStringLiteral("registerPageBarBack"));
      QCOMPARE(f_->router().currentPath(), QStringLiteral("/splash"));
      // Coming back shows the chooser as it was.
      QVERIFY(f_->find(QStringLiteral("welcomeChooser")));
    });
  }

  void visitorRegistersOnce() {
    openSplashPast();
    f_->click(QStringLiteral("visitorLink"));
    // The second click follows before the event loop can deliver an answer, so the first request
    // is still under way and the page has to ignore it.
    f_->click(QStringLiteral("visitorLink"));
    QTRY_VERIFY_WITH_TIMEOUT(atHome(), kWaitMs);
    // Leaves real time for a second registration or a second setup to show up before both are
    // counted.
    QTest::qWait(100);
    QCOMPARE(f_->requestsTo("/api_v2/user_create"), 1);
    QCOMPARE(f_->app.bridge.callsOf(QStringLiteral("setup")).size(), qsizetype(1));
  }

  void visitorDeviceRegisteredIsShortError() {
    f_->server().queue("/api_v2/user_create", AccountFixture::answer(1005));
    runFlow(Flow::Visitor);
    // The text is awaited first, so the kind checked next belongs to this notice and not to an
    // earlier one such as a loading notice.
    QTRY_COMPARE_WITH_TIMEOUT(f_->overlay().currentText(), t::deviceRegistered.text(), kWaitMs);
    QVERIFY(f_->overlay().currentKind() == NoticeKind::ShortError);
  }

  // Each refusal opens its dialog with its one button and its tap-outside rule.
  void limitCodesOpenTheirDialogs_data() {
    QTest::addColumn<Flow>("flow");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("tapOutsideCloses");
    const struct {
      Flow flow;
      const char* name;
    } flows[] = {{Flow::TokenLogin, "token"},
                 {Flow::Visitor, "visitor"},
                 {Flow::LoginPage, "login"},
                 {Flow::RegisterPage, "register"}};
    // The conditions below give 13 rows: three for the token, four each for visitor and login
    // page, and two for register, which gets neither 1018 nor 1023.
    for (const auto& [flow, name] : flows) {
      auto row = [&](int code, const char* dialog, bool tapCloses) {
        // The name joins flow and code, for example "visitor 1018", so that a failure tells which
        // pair broke.
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(code)))
            << flow << code << QString::fromLatin1(dialog) << tapCloses;
      };
      if (flow == Flow::Visitor || flow == Flow::LoginPage) row(1018, "deviceLimitedDialog", true);
      if (flow != Flow::RegisterPage) row(1023, "accountLimitedDialog", false);
      row(1027, "useLimitedDialog", true);
      row(1035, "versionTooOldDialog", true);
    }
  }
  void limitCodesOpenTheirDialogs() {
    QFETCH(Flow, flow);
    QFETCH(int, code);
    QFETCH(QString, dialog);
    QFETCH(bool, tapOutsideCloses);
    f_->server().queue(pathOf(flow), AccountFixture::answer(code));
    runFlow(flow);
    // topContent is null until a dialog opens, so it is tested before its name is read. Waiting
    // for the name keeps any other dialog from passing.
    QTRY_VERIFY_WITH_TIMEOUT(f_->dialogs().topContent() && f_->dialogs().topContent()->objectName() == dialog, kWaitMs);
    // Counted before the tap outside, which in most rows closes the dialog and may take its
    // content along.
    auto buttons = f_->dialogs().topContent()->findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), qsizetype(1));
    f_->tapOutsideDialog();
    // The column and hasDialog are opposites: for 1023 the column is false and the dialog must
    // still be there, for 1027 it is true and the dialog must be gone. In neither case may the tap
    // quit the program.
    QCOMPARE(f_->dialogs().hasDialog(), !tapOutsideCloses);
    QCOMPARE(f_->quits, 0);
  }

  // Presses the one button of each limit dialog. 1027 and 1018 ask for one quit and stay open,
  // 1023 just closes, and 1035 opens the site and stays open without quitting.
  void limitDialogButtons() {
    inEachLanguage([&](Language) {
      struct Case {
        int code;
        const char* dialog;
        int quits;
        bool staysOpen;
        bool opensSite;
      };
      for (const Case c :
           {Case{1027, "useLimitedDialog", 1, true, false}, Case{1018, "deviceLimitedDialog", 1, true, false},
            Case{1023, "accountLimitedDialog", 0, false, false}, Case{1035, "versionTooOldDialog", 0, true, true}}) {
        // The same fixture serves all four cases in every language. Without these resets the 1018
        // case, following 1027, would count two quits instead of one.
        f_->quits = 0;
        f_->app.host.opened.clear();
        f_->server().queue("/api_v2/user_login", AccountFixture::answer(c.code));
        runFlow(Flow::LoginPage);
        // Any dialog will do here, because the loop at the end of the previous case left none
        // open.
        QTRY_VERIFY_WITH_TIMEOUT(f_->dialogs().topContent(), kWaitMs);
        QCOMPARE(f_->dialogs().topContent()->objectName(), QString::fromLatin1(c.dialog));
        f_->app.clock.advance(LoadingOverlay::kShortNoticeMs);  // the "loading" notice has gone
        saveScreenshot(f_->app.window.get(), QStringLiteral("account_") + QLatin1String(c.dialog));
        if (c.code == 1023) {
          // The contacts of the site settings in effect when it opened.
          bool shown = false;
          // Both contacts must stand in the same label; one in each of two labels would not pass.
          for (auto* label : f_->dialogs().topContent()->findChildren<QLabel*>())
            shown = shown || (label->text().contains(QStringLiteral("help@kelvra.test")) &&
                              label->text().contains(QStringLiteral("Telegram:@kelvra_help")));
          QVERIFY(shown);
        }
        f_->dialogs().topContent()->findChild<QPushButton*>()->click();
        QCOMPARE(f_->quits, c.quits);
        QCOMPARE(f_->dialogs().hasDialog(), c.staysOpen);
        // The size is compared before first() is called, since first() must not be used on an
        // empty list.
        QCOMPARE(f_->app.host.opened.size(), qsizetype(c.opensSite ? 1 : 0));
        if (c.opensSite) QCOMPARE(f_->app.host.opened.first(), QUrl(QStringLiteral("https://www.kelvra.test")));
        // closeTop is false once nothing is left. Emptying the whole stack keeps a dialog that
        // stayed open from meeting the wait of the next case.
        while (f_->dialogs().closeTop()) {
        }
      }
    });
  }

  void loginCodes_data() {
    // The notice kind travels as an int, so NoticeKind needs no meta-type declaration like the one
    // for Flow.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passwordCleared");
    QTest::newRow("1006") << 1006 << int(NoticeKind::ShortError) << t::accountOrPasswordError.text() << true;
    QTest::newRow("1008") << 1008 << int(NoticeKind::ShortError) << t::accountOrPasswordError.text() << true;
    // A code without a meaning of its own keeps the typed password, while 1006 and 1008 clear it
    // and share one text, which doesn't tell which of the two fields was wrong.
    QTest::newRow("other") << 4001 << int(NoticeKind::Progress) << QStringLiteral("error[4001] : refused] ") << false;
  }
  void loginCodes() {
    QFETCH(int, code);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, passwordCleared);
    f_->server().queue("/api_v2/user_login", AccountFixture::answer(code));
    runFlow(Flow::LoginPage);
    // Pressing the button first shows a loading notice, so the answer's text is awaited. Once it
    // matches, a notice is up and its kind can be dereferenced on the next line.
    QTRY_COMPARE_WITH_TIMEOUT(f_->overlay().currentText(), text, kWaitMs);
    QCOMPARE(int(*f_->overlay().currentKind()), kind);
    QCOMPARE(f_->find<QLineEdit>(QStringLiteral("loginEmail"))->text(), QString::fromLatin1(kDemoEmail));
    QCOMPARE(f_->find<QLineEdit>(QStringLiteral("loginPassword"))->text().isEmpty(), passwordCleared);
    QVERIFY(f_->find<QPushButton>(QStringLiteral("loginButton"))->isEnabled());
    QCOMPARE(f_->requestsTo("/api_v2/user_login"), 1);
  }

  void loginWithEmailAndPasswordReachesHome() {
    f_->router().open(QStringLiteral("/splash"));
    f_->app.clock.advance(SplashPage::kMinimumShowMs);
    f_->click(QStringLiteral("chooserLogin"));
    login(kDemoEmail, kDemoPassword);
    // Checked straight after the press, before the event loop can bring an answer. The disabled
    // button is what keeps a second press from sending a second request.
    QVERIFY(!f_->find<QPushButton>(QStringLiteral("loginButton"))->isEnabled());
    QCOMPARE(f_->overlay().currentText(), t::loading.text());
    QTRY_VERIFY_WITH_TIMEOUT(atHome(), kWaitMs);
    QCOMPARE(f_->app.bridge.callsOf(QStringLiteral("setup")).size(), qsizetype(1));
    // The token of a form login is stored too, so a later splash would find it and log in without
    // the form.
    QCOMPARE(f_->app.preferences->readToken().value_or(QString()), QStringLiteral("demo-token"));
  }

  void formChecksStopBeforeAnyRequest() {
    f_->router().open(QStringLiteral("/login"));
    login(QStringLiteral("not-an-email"), QStringLiteral("abc123"));
    QCOMPARE(f_->overlay().currentText(), t::emailFormatError.text());
    // A bad address is cleared from the field, while the short password below stays. That is why
    // the second attempt types the e-mail again through login.
    QVERIFY(f_->find<QLineEdit>(QStringLiteral("loginEmail"))->text().isEmpty());
    login(kDemoEmail, QStringLiteral("abc"));
    QCOMPARE(f_->overlay().currentText(), t::passwordFormatError.text());
    QCOMPARE(f_->find<QLineEdit>(QStringLiteral("loginPassword"))->text(), QStringLiteral("abc"));
    f_->router().open(QStringLiteral("/regist"));
    registerWith(QStringLiteral("new@kelvra.test"), QStringLiteral("abc123"), QStringLiteral("ABCDE"));
    // The page uses the same text as for the server's code 1024, but as a Toast where
    // registerCodes expects an Error, so the kind shows that the page itself stopped the form.
    QCOMPARE(f_->overlay().currentText(), t::inviteCodeError.text());
    QVERIFY(f_->overlay().currentKind() == NoticeKind::Toast);
    QVERIFY(f_->find<QPushButton>(QStringLiteral("registerButton"))->isEnabled());
    QTest::qWait(100);
    // Covers the whole test: none of the three attempts, on either page, may have reached the
    // server after the wait.
    QVERIFY(f_->server().requests().empty());
  }

  void registerCodes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("1010") << 1010 << t::emailInUse.text();
    QTest::newRow("1024") << 1024 << t::inviteCodeError.text();
  }
  void registerCodes() {
    QFETCH(int, code);
    QFETCH(QString, text);
    f_->server().queue("/api_v2/user_regist", AccountFixture::answer(code));
    runFlow(Flow::RegisterPage);
    QTRY_COMPARE_WITH_TIMEOUT(f_->overlay().currentText(), text, kWaitMs);
    // The register page reports its own codes as Error, unlike the ShortError of the login page.
    // The e-mail stays in its field and the button works again, so the user can correct and
    // resend.
    QVERIFY(f_->overlay().currentKind() == NoticeKind::Error);
    QCOMPARE(f_->find<QLineEdit>(QStringLiteral("registerEmail"))->text(), QStringLiteral("new@kelvra.test"));
    QCOMPARE(f_->requestsTo("/api_v2/user_regist"), 1);
    QVERIFY(f_->find<QPushButton>(QStringLiteral("registerButton"))->isEnabled());
  }

  void registerSendsEmptyInviterAndLogsIn() {
    runFlow(Flow::RegisterPage);
    QTRY_VERIFY_WITH_TIMEOUT(atHome(), kWaitMs);
    const auto requests = f_->server().requests();
    // The register request first; the login completion's own requests follow it.
    QCOMPARE(f_->requestsTo("/api_v2/user_regist"), 1);
    QCOMPARE(requests[0].target, std::string("/api_v2/user_regist"));
    // Compared as a list, so the order of the keys in the body counts as well as their names.
    QCOMPARE(keysOf(*requests[0].plain), (QStringList{"email", "password", "inviter", "channel", "device_info"}));
    // Reading a null as a string would throw, so "inviter" has to be a real empty string. The key
    // check above makes sure that it is present.
    QCOMPARE(QString::fromStdString(requests[0].json["inviter"].get<std::string>()), QString());
  }

  void oldAccountLogsInOnlyByItsButton() {
    inEachLanguage([&](Language) {
      // Code 201 comes with a complete login result. The page could log in at once, yet has to
      // hold the result back until the button of the dialog is pressed.
      f_->server().queue("/api_v2/user_regist", AccountFixture::answer(201, f_->loginResult()));
      runFlow(Flow::RegisterPage);
      QTRY_VERIFY_WITH_TIMEOUT(f_->dialogs().topContent(), kWaitMs);
      QCOMPARE(f_->dialogs().topContent()->objectName(), QStringLiteral("oldAccountDialog"));
      saveScreenshot(f_->app.window.get(), QStringLiteral("account_oldAccountDialog"));
      f_->tapOutsideDialog();
      QVERIFY(f_->dialogs().hasDialog());
      QVERIFY(!f_->app.account.profile());
      f_->dialogs().topContent()->findChild<QPushButton*>()->click();
      QTRY_VERIFY_WITH_TIMEOUT(atHome(), kWaitMs);
      // Home may be reached before the dialog has finished closing, so its end is polled as well.
      QTRY_VERIFY(!f_->dialogs().hasDialog());
      // The fixture lives on into the next language, where a profile left over would break the
      // check that nobody is logged in before the button is pressed.
      f_->app.account.clearUserProfile();
    });
  }

  void deadHostEndsInNetworkErrorAndEnablesTheButton() {
    f_->server().set_dead(true);
    f_->router().open(QStringLiteral("/login"));
    login(kDemoEmail, kDemoPassword);
    QVERIFY(!f_->find<QPushButton>(QStringLiteral("loginButton"))->isEnabled());
    // Allows 60 real seconds instead of kWaitMs, since no answer comes and the attempt has to end
    // by failing. The enabled button marks that end, after which the notice can be checked.
    QTRY_VERIFY_WITH_TIMEOUT(f_->find<QPushButton>(QStringLiteral("loginButton"))->isEnabled(), 60000);
    QCOMPARE(f_->overlay().currentText(), t::networkError.text());
    QVERIFY(f_->overlay().currentKind() == NoticeKind::ShortError);
  }

  void serverAddressHelpAfterAFailedAttempt() {
    inEachLanguage([&](Language) {
      f_->router().open(QStringLiteral("/splash"));
      f_->app.clock.advance(SplashPage::kMinimumShowMs);
      f_->click(QStringLiteral("welcomeEarth"));
      QVERIFY(!f_->dialogs().hasDialog());  // nothing failed yet
      f_->server().set_dead(true);
      f_->click(QStringLiteral("visitorLink"));
      auto* splash = f_->find<SplashPage>(QStringLiteral("splashPage"));
      // The globe opens the help once this flag is set, which is why the same click did nothing at
      // the start of the pass.
      QTRY_VERIFY_WITH_TIMEOUT(splash->networkFailed(), 60000);
      QCOMPARE(f_->overlay().currentText(), t::networkError.text());
      f_->overlay().dismiss();
      f_->click(QStringLiteral("welcomeEarth"));
      QCOMPARE(f_->dialogs().topContent()->objectName(), QStringLiteral("networkErrorDialog"));
      saveScreenshot(f_->app.window.get(), QStringLiteral("account_networkErrorDialog"));
      f_->tapOutsideDialog();
      QVERIFY(f_->dialogs().hasDialog());
      f_->click(QStringLiteral("networkErrorOk"));
      QCOMPARE(f_->dialogs().topContent()->objectName(), QStringLiteral("serverHostDialog"));
      // In a later language pass a host is already saved by the one before, so the refused input
      // is compared with the earlier value and not with an empty one.
      const auto before = f_->app.preferences->readResolveHost();
      f_->type(QStringLiteral("serverHostField"), QStringLiteral("   "));
      f_->click(QStringLiteral("serverHostOk"));
      QCOMPARE(f_->overlay().currentText(), t::hostFormatError.text());
      QVERIFY(f_->app.preferences->readResolveHost() == before);
      f_->type(QStringLiteral("serverHostField"), QStringLiteral("  api.kelvra.test:8443 "));
      saveScreenshot(f_->app.window.get(), QStringLiteral("account_serverHostDialog"));
      f_->click(QStringLiteral("serverHostOk"));
      QCOMPARE(f_->app.preferences->readResolveHost().value_or(QString()),
               QStringLiteral("https://api.kelvra.test:8443"));
      QCOMPARE(f_->overlay().currentText(), t::hostSaved.text());
      QVERIFY(f_->dialogs().hasDialog());
      QCOMPARE(f_->quits, 0);
      // The quit runs on the fixture's clock: none is counted at the moment of saving, one after
      // the delay. Until then the dialog stays open under the notice.
      f_->app.clock.advance(SplashPage::kQuitDelayMs);
      QCOMPARE(f_->quits, 1);
      // The field keeps its text for the next opening.
      f_->tapOutsideDialog();
      f_->click(QStringLiteral("welcomeEarth"));
      f_->click(QStringLiteral("networkErrorOk"));
      // The field brings back the raw text with its blanks, not the normalized host that was
      // stored.
      QCOMPARE(f_->find<QLineEdit>(QStringLiteral("serverHostField"))->text(),
               QStringLiteral("  api.kelvra.test:8443 "));
      while (f_->dialogs().closeTop()) {
      }
      // The next language begins with a working server and no quits, as the first did.
      f_->server().set_dead(false);
      f_->quits = 0;
    });
  }

  // An empty `stored` means that the host is refused, because the test turns a missing result into
  // an empty string.
  void typedServerHosts_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("name") << " api.kelvra.test " << "https://api.kelvra.test";
    QTest::newRow("address and port") << "203.0.113.7:8443" << "https://203.0.113.7:8443";
    QTest::newRow("https") << "https://api.kelvra.test/" << "https://api.kelvra.test";
    QTest::newRow("no dot") << "localhost" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("path") << "api.kelvra.test/x" << "";
    QTest::newRow("query") << "https://api.kelvra.test?a=1" << "";
    QTest::newRow("user part") << "https://me@api.kelvra.test" << "";
    // Plain http is refused and not changed to https.
    QTest::newRow("http") << "http://api.kelvra.test" << "";
    // 70000 is above 65535, the largest port number, so the whole entry is refused instead of
    // losing its port.
    QTest::newRow("bad port") << "api.kelvra.test:70000" << "";
  }
  void typedServerHosts() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(normalizedServerHost(typed).value_or(QString()), stored);
  }
};

QTEST_MAIN(EntryTest)
#include "entry_test.moc"
