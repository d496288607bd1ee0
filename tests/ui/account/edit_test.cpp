// The four account editing pages against the test account service: their checks, the
// answers they handle (1010, 1024, others), a dead host, and the button that is
// disabled while the request runs.
#include "tests/ui/account/account_fixture.hpp"
#include "ui/account/edit/account_edit_pages.hpp"
#include "ui/account/login/account_texts.hpp"
#include "ui/foundation/storage/preferences.hpp"

#include <QLabel>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;
namespace t = kelvra::ui::account_texts;

// Drives the editing pages through their widgets and checks the notice shown, the requests that
// reached the service, and the stored profile and token. init builds a new fixture for each test
// function, so queued answers, request logs and profiles do not carry over. A test usually stores
// a profile, opens a route, fills fields by object name, presses the button and reads the notice
// once the button is enabled again. Input that the page itself rejects gives its notice within the
// click, so those steps do not wait. A queued answer serves one request; after it the service
// answers by its own rules.
class EditPagesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<AccountFixture> f_;

  // The profile is stored before the route opens, so the page has it from the start. The test for
  // a missing profile opens its route directly instead.
  void openWithProfile(const QString& route, const QString& email = {}) {
    UserProfile profile = makeProfile(1, email, QStringLiteral("Nick"));
    profile.uid = 10001;
    f_->app.account.setUserProfile(profile);
    f_->router().open(route);
  }
  QPushButton* button(const char* page) {
    // The button's object name is the page's name plus "Button", as in "changeNamePageButton". It
    // is looked up anew on each call, so a pointer to a page that has left the router is never
    // kept.
    return f_->find<QPushButton>(QLatin1String(page) + QStringLiteral("Button"));
  }
  // Presses the page's button and waits for the request to end.
  void pressAndWait(const char* page) {
    button(page)->click();
    // The page disables its button for the length of a request, so enabled again means the answer
    // has been handled. If the page rejects the input without a request, this passes at once. A
    // failure here returns only from this helper, and the calling test goes on.
    QTRY_VERIFY_WITH_TIMEOUT(button(page)->isEnabled(), 60000);
  }
  QString notice() { return f_->overlay().currentText(); }

 private slots:
  void init() { f_ = std::make_unique<AccountFixture>(); }
  // Runs after a failed test too, so the fixture's destructor still resets the shared account
  // entry.
  void cleanup() { f_.reset(); }

  // Each page's fields and button as the editing pages' table gives them, in both
  // languages (a gallery run also pictures them).
  void screens() {
    inEachLanguage([&](Language language) {
      // The literals are UTF-8 and are chosen by the language of the current pass, so the table
      // below is built again for each language.
      const auto says = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == Language::Chinese ? chinese : english);
      };
      struct Screen {
        const char* route;
        const char* page;
        QStringList texts;
        QString button;
      };
      const QString password = says("Password", "密码");
      const QString passwordHelp = says("6-12 digit numbers with letters", "6-12位数字加字母");
      // Each row ties a route to its page's object name, the texts that must be visible and the
      // button's label. Changed wording on a page needs the same change here.
      const std::vector<Screen> screens{
          {"/user_bind_account",
           "bindAccountPage",
           {says("Email", "邮箱"), password, passwordHelp, says("Invite Code", "邀请码"), says("optional", "选填"),
            says(
                "1: The bound email is only for identity verification, and the official will not send advertising "
                "emails\n2: After binding the email, you can use the email to log in to the same account on multiple "
                "devices\n3: Please share your account carefully as there is a limit on the number of devices that "
                "can be logged in with the same account",
                "1:绑定的邮箱仅为了身份验证，官方不会发送广告邮件.\n2:绑定邮箱后，可以使用邮箱在多台设备登录同一个账号."
                "\n3:请慎重分享您的账号，同一个账号登录的设备数量有限制.\n4:输入邀请码，邀请人和被邀请人都有额外福利")},
           says("Bind", "绑定")},
          {"/user_change_email", "changeEmailPage", {says("Email", "邮箱")}, says("Ok", "确定")},
          {"/user_change_name", "changeNamePage", {says("NikeName", "昵称")}, says("Ok", "确定")},
          {"/user_change_pw", "changePasswordPage", {password, passwordHelp}, says("Ok", "确定")},
      };
      for (const Screen& screen : screens) {
        openWithProfile(QLatin1String(screen.route));
        QWidget* window = f_->app.window.get();
        // A failure returns from the lambda only: the remaining screens of this language are
        // skipped. The route in the message tells which page failed.
        for (const QString& text : screen.texts) QVERIFY2(shows(window, text), screen.route);
        QVERIFY2(button(screen.page), screen.page);
        QCOMPARE(button(screen.page)->text(), screen.button);
        // The slash becomes an underscore, so "/user_change_pw" is saved as
        // "account_edit_user_change_pw".
        saveScreenshot(window, QStringLiteral("account_edit") + QString::fromLatin1(screen.route).replace('/', '_'));
      }
    });
  }

  void bindChecksAndAnswers() {
    openWithProfile(QStringLiteral("/user_bind_account"));
    // The domain has no dot, which is enough for the page to reject the address.
    f_->type(QStringLiteral("bindEmail"), QStringLiteral("me@kelvra"));
    f_->type(QStringLiteral("bindPassword"), QStringLiteral("abc123"));
    button("bindAccountPage")->click();
    QCOMPARE(notice(), t::emailFormatError.text());
    // The page empties a rejected email field, so the address is typed again below, while the
    // password stays in place.
    QVERIFY(f_->find<QLineEdit>(QStringLiteral("bindEmail"))->text().isEmpty());
    f_->type(QStringLiteral("bindEmail"), QStringLiteral("me@kelvra.test"));
    // Five characters fail the page's own check; the six of "WRONG1" later pass it and reach the
    // service.
    f_->type(QStringLiteral("bindInvite"), QStringLiteral("ABCDE"));
    button("bindAccountPage")->click();
    QCOMPARE(notice(), t::inviteCodeError.text());
    // Gives a request sent by mistake time to arrive before the log is checked for being empty.
    QTest::qWait(50);
    QVERIFY(f_->server().requests().empty());

    // Refused by the service: the invite code is cleared.
    f_->type(QStringLiteral("bindInvite"), QStringLiteral("WRONG1"));
    // Nothing is queued here, so the service itself judges the code.
    pressAndWait("bindAccountPage");
    QCOMPARE(notice(), t::inviteCodeError.text());
    QVERIFY(f_->overlay().currentKind() == NoticeKind::Error);
    QVERIFY(f_->find<QLineEdit>(QStringLiteral("bindInvite"))->text().isEmpty());

    // The invite field is empty by now, so the queued 1010 is the only reason for this refusal.
    f_->server().queue("/api_v2/user_bind_email", AccountFixture::answer(1010));
    pressAndWait("bindAccountPage");
    QCOMPARE(notice(), t::emailInUse.text());

    // An empty invite code is sent as "".
    pressAndWait("bindAccountPage");
    QCOMPARE(notice(), t::bindSuccessful.text());
    // Success must update both the profile in memory and the token in the preferences.
    QCOMPARE(f_->app.account.profile()->email, QStringLiteral("me@kelvra.test"));
    QCOMPARE(f_->app.preferences->readToken().value_or(QString()), QStringLiteral("demo-token"));
    const auto last = f_->server().requests().back();
    // Lists are compared in order, so this fixes the sequence of the keys as well as their names.
    QCOMPARE(keysOf(*last.plain), (QStringList{"uid", "email", "password", "inviter", "device_info"}));
    QCOMPARE(QString::fromStdString(last.json["inviter"].get<std::string>()), QString());
  }

  void changeEmailAnswersAndDeadHost() {
    openWithProfile(QStringLiteral("/user_change_email"), QStringLiteral("old@kelvra.test"));
    f_->type(QStringLiteral("changeEmail"), QStringLiteral("new@kelvra.test"));
    f_->server().queue("/api_v2/user_email", AccountFixture::answer(1010));
    pressAndWait("changeEmailPage");
    QCOMPARE(notice(), t::emailInUse.text());
    pressAndWait("changeEmailPage");
    QCOMPARE(notice(), t::changeSuccess.text());
    QCOMPARE(f_->app.account.profile()->email, QStringLiteral("new@kelvra.test"));
    // Set only after the successful change, so the same page and input now meet a host that does
    // not answer.
    f_->server().set_dead(true);
    // pressAndWait would hide the state in between; a direct click lets the next line see the
    // button disabled before the event loop runs again.
    button("changeEmailPage")->click();
    QVERIFY(!button("changeEmailPage")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button("changeEmailPage")->isEnabled(), 60000);
    QCOMPARE(notice(), t::networkError.text());
    // A network failure uses a different kind of notice from the Error shown for a refused invite
    // code.
    QVERIFY(f_->overlay().currentKind() == NoticeKind::ShortError);
  }

  void changeNameHoldsSixteenAndKeepsTheEmail() {
    openWithProfile(QStringLiteral("/user_change_name"), QStringLiteral("a@kelvra.test"));
    // The name is still empty, so the page answers at once.
    button("changeNamePage")->click();
    QCOMPARE(notice(), t::inputNull.text());
    auto* field = f_->find<QLineEdit>(QStringLiteral("changeName"));
    field->setFocus();
    // Seventeen letters are typed as key presses; the field keeps sixteen and drops the final "q".
    QTest::keyClicks(field, QStringLiteral("abcdefghijklmnopq"));
    QCOMPARE(field->text(), QStringLiteral("abcdefghijklmnop"));
    QCOMPARE(f_->find<QLabel>(QStringLiteral("changeNameCounter"))->text(), QStringLiteral("16/16"));
    pressAndWait("changeNamePage");
    QCOMPARE(notice(), t::changeSuccess.text());
    QCOMPARE(f_->app.account.profile()->nickName, QStringLiteral("abcdefghijklmnop"));
    // Changing the name must not lose the other profile fields.
    QCOMPARE(f_->app.account.profile()->email, QStringLiteral("a@kelvra.test"));
    f_->server().queue("/api_v2/nick_name", AccountFixture::answer(4001));
    pressAndWait("changeNamePage");
    // 4001 has no text of its own on this page, so the notice is built from the code and the
    // "refused" message that AccountFixture::answer puts in.
    QCOMPARE(notice(), QStringLiteral("error[4001] : refused] "));
  }

  void changePasswordTwiceAndItsAnswers() {
    openWithProfile(QStringLiteral("/user_change_pw"));
    f_->type(QStringLiteral("changePassword"), QStringLiteral("abc123"));
    f_->type(QStringLiteral("changePasswordAgain"), QStringLiteral("abc124"));
    button("changePasswordPage")->click();
    // The page compares the two fields itself, before any request.
    QCOMPARE(notice(), t::passwordMismatch.text());
    f_->type(QStringLiteral("changePasswordAgain"), QStringLiteral("abc123"));
    f_->server().queue("/api_v2/user_password", AccountFixture::answer(1010));
    pressAndWait("changePasswordPage");
    // On the email pages 1010 means the address is in use; here it gets the general text with code
    // and message.
    QCOMPARE(notice(), QStringLiteral("error[1010] : refused] "));
    pressAndWait("changePasswordPage");
    QCOMPARE(notice(), t::changeSuccess.text());
    QCOMPARE(f_->app.preferences->readToken().value_or(QString()), QStringLiteral("demo-token"));
    // The uid is still the one openWithProfile set, while the user name is the demo account's.
    QCOMPARE(f_->app.account.profile()->uid, qint64(10001));
    QCOMPARE(f_->app.account.profile()->userName, QStringLiteral("demo@kelvra.test"));
  }

  void withoutProfileInnerErrorAfterTheChecks() {
    f_->router().open(QStringLiteral("/user_change_pw"));
    // The second field is empty, so the two also differ; the format notice shows that the format
    // is checked before the match.
    f_->type(QStringLiteral("changePassword"), QStringLiteral("abc"));
    button("changePasswordPage")->click();
    QCOMPARE(notice(), t::passwordFormatError.text());
    f_->type(QStringLiteral("changePassword"), QStringLiteral("abc123"));
    f_->type(QStringLiteral("changePasswordAgain"), QStringLiteral("abc123"));
    button("changePasswordPage")->click();
    // Only when both input checks pass does the page report the missing profile, and it stops
    // there without a request.
    QCOMPARE(notice(), t::innerError.text());
    QTest::qWait(50);
    QVERIFY(f_->server().requests().empty());
  }

  void buttonDisabledWhileTheRequestRuns() {
    openWithProfile(QStringLiteral("/user_change_name"));
    f_->type(QStringLiteral("changeName"), QStringLiteral("Slow"));
    auto slow = AccountFixture::answer(0);
    // The answer is held back for 400 ms, long enough to see the disabled button and the loading
    // notice.
    slow.delay = std::chrono::milliseconds(400);
    f_->server().queue("/api_v2/nick_name", slow);
    button("changeNamePage")->click();
    QVERIFY(!button("changeNamePage")->isEnabled());
    QCOMPARE(notice(), t::loading.text());
    button("changeNamePage")->click();  // disabled: no second request
    QTRY_VERIFY_WITH_TIMEOUT(button("changeNamePage")->isEnabled(), 20000);
    // Counted after the first request has ended; a second one would make this 2.
    QCOMPARE(f_->requestsTo("/api_v2/nick_name"), 1);
  }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(EditPagesTest)
#include "edit_test.moc"
