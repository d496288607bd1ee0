// The settings page: the default proxy mode (saved as "proxy_model", set in the shared
// state, no bridge call), the DNS preset (saved as "dns_addr" with the notice) and the
// rule editor below them.
#include "ui/connection/settings/settings_page.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/connection/settings/rule_editor.hpp"
#include "ui/connection/settings/settings_texts.hpp"
#include "ui/foundation/config/dns_presets.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace kelvra::ui;
using namespace kelvra::ui::test;

namespace {

// Reads the key through a QSettings of its own, so the tests compare what is stored under it, not
// what the page or the Preferences object would report. An absent key gives an empty string, which
// matches none of the expected values.
QString storedText(const Preferences& preferences, const QString& key) {
  return QSettings(preferences.filePath(), QSettings::IniFormat).value(key).toString();
}

// A settings page in a test window, with what the page reads prepared before it is built. The
// constructor's order matters: mode, saved DNS choice and rule file first, page last. The window
// is passed to the page as its parent, and nothing here deletes the page.
struct PageOnScreen {
  TestApp app;
  ProxySettingsState proxy;
  SettingsPage* page = nullptr;
  int backs = 0;

  explicit PageOnScreen(ProxyMode mode, const std::optional<QString>& dns = std::nullopt) {
    // Written straight into the configuration, without setProxyMode, so the page meets the mode as
    // an existing state and not as a change.
    proxy.config().ctl.proxy_mode = mode;
    // Without a value the key is left unwritten, which is the "no preset saved" case of the DNS
    // tests.
    if (dns) app.preferences->saveDnsChoice(*dns);
    // QFile creates a missing file but not a missing folder, so without this the open below would
    // fail and the editor would get no rule file.
    QDir().mkpath(app.files.ruleDir());
    QFile manual(app.files.ruleDir() + "acl_manual.conf");
    if (manual.open(QIODevice::WriteOnly)) manual.write("[Rule]\nDOMAIN-SUFFIX,example.com,DIRECT");
    manual.close();
    // The callback captures this, so a PageOnScreen must stay where it was built: a copy would
    // leave the count going up in the first object.
    page = new SettingsPage(
        proxy, *app.preferences, app.files.ruleDir() + "acl_manual.conf", [this] { ++backs; }, app.window.get());
    // No layout places the page here, so it gets the window's size by hand, and only this once.
    page->setGeometry(app.window->rect());
    page->show();
    page->lower();  // under the dialogs and the overlay
  }
  // Finds the row by object name and gives null when there is none. The tests use the result
  // unchecked, so those names must stay as they are in the page.
  QRadioButton* row(const char* name) { return page->findChild<QRadioButton*>(name); }
  QComboBox* dns() { return page->findChild<QComboBox*>("dnsChoice"); }
};

}  // namespace

// Qt Test runs the private slots as separate tests, in the order of declaration. Since the
// Q_OBJECT class is defined in a .cpp file, its generated .moc has to be included at the end.
class SettingsPageTest : public QObject {
  Q_OBJECT
 private slots:
  void modeRowsFollowTheSharedStateAndSave() {
    inEachLanguage([](Language) {
      PageOnScreen screen(ProxyMode::DIRECT);
      // DIRECT has no row among these three, so none is lit and the first click is sure to be a
      // real change.
      QVERIFY(!screen.row("globalProxy")->isChecked() && !screen.row("autoWhite")->isChecked() &&
              !screen.row("autoDns")->isChecked());
      QSignalSpy changed(&screen.proxy, &ProxySettingsState::proxyModeChanged);
      screen.row("autoWhite")->click();
      QCOMPARE(screen.proxy.config().ctl.proxy_mode, ProxyMode::AUTO_WHITE);
      QCOMPARE(storedText(*screen.app.preferences, "proxy_model"), QString("auto_white"));
      QCOMPARE(changed.size(), 1);
      QVERIFY(screen.row("autoWhite")->isChecked() && !screen.row("autoDns")->isChecked());
      QVERIFY(screen.app.bridge.calls().isEmpty());

      // The lit row again: nothing happens, it stays lit.
      screen.row("autoWhite")->click();
      // The spy counts from its creation, so a total still at 1 means the second click sent no
      // signal.
      QCOMPARE(changed.size(), 1);
      QVERIFY(screen.row("autoWhite")->isChecked());

      screen.row("globalProxy")->click();
      QCOMPARE(storedText(*screen.app.preferences, "proxy_model"), QString("global_proxy"));
      QVERIFY(screen.row("globalProxy")->isChecked() && !screen.row("autoWhite")->isChecked());
      // A change made elsewhere (the connect page's sheet) shows at once.
      screen.proxy.setProxyMode(ProxyMode::AUTO_DNS);
      QVERIFY(screen.row("autoDns")->isChecked() && !screen.row("globalProxy")->isChecked());
      // The rule editor finishes loading only once events run. Waiting here lets the tab stop
      // check and the screenshot see its final content.
      QTRY_VERIFY(screen.page->ruleEditor()->loaded());
      QVERIFY2(unnamedTabStops(screen.page).isEmpty(), qPrintable(unnamedTabStops(screen.page).join(", ")));
      saveScreenshot(screen.app.window.get(), "settings_page");
      screen.page->findChild<QPushButton*>("settingsBack")->click();
      QCOMPARE(screen.backs, 1);
    });
  }

  void dnsChoiceIsSavedWithTheNotice() {
    inEachLanguage([](Language language) {
      PageOnScreen screen(ProxyMode::AUTO_DNS);
      // Must come before anything that runs the event loop: right after construction the presets
      // are still loading, and the QTRY_VERIFY below lets that finish.
      QVERIFY(!screen.page->dnsLoaded());
      QTRY_VERIFY(screen.page->dnsLoaded());
      // Index -1 is Qt's "nothing selected"; the combo box then shows its placeholder text.
      QCOMPARE(screen.dns()->currentIndex(), -1);
      // No preset saved: the field names the resolver in use (the site's).
      QCOMPARE(screen.dns()->placeholderText(), QString("114.114.114.114"));
      QCOMPARE(screen.dns()->count(), 5);
      // The first preset's name is translated, the last one reads the same in both languages.
      QCOMPARE(screen.dns()->itemText(0),
               QString(language == Language::Chinese ? "阿里:223.5.5.5" : "Alibaba:223.5.5.5"));
      QCOMPARE(screen.dns()->itemText(4), QString("CloudFlare:1.1.1.1"));

      screen.page->chooseDns("cloudflare");
      // The preset's key is what gets saved, not the label or the address shown in the field.
      QCOMPARE(storedText(*screen.app.preferences, "dns_addr"), QString("cloudflare"));
      QCOMPARE(screen.dns()->currentText(), QString("CloudFlare:1.1.1.1"));
      QCOMPARE(screen.app.window->overlay().currentKind(), NoticeKind::Success);
      QCOMPARE(screen.app.window->overlay().currentText(), settings_texts::editSuccess.text());
      saveScreenshot(screen.app.window.get(), "settings_dns_saved");
      // The notice is timed by the test's clock, so moving it on by 2000 takes the notice down
      // without a real wait.
      screen.app.clock.advance(2000);
      QVERIFY(!screen.app.window->overlay().isShowing());

      // The same entry again: no save, no notice.
      screen.app.preferences->saveDnsChoice("ali");  // changed behind the page's back
      // The page still holds "cloudflare" as its choice and treats this as no change. The stored
      // "ali" is the proof: a save would have overwritten it.
      screen.page->chooseDns("cloudflare");
      QVERIFY(!screen.app.window->overlay().isShowing());
      QCOMPARE(storedText(*screen.app.preferences, "dns_addr"), QString("ali"));
      // The configuration in memory is not changed.
      QVERIFY(!screen.proxy.config().dns.setting.has_value());
    });
  }

  void theSitesResolverShowsAsItsPreset() {
    PageOnScreen screen(ProxyMode::AUTO_DNS);
    // Set after the page was built but before its loading ends. The resolver in use must appear
    // only as the placeholder, with no entry selected, because the user has chosen nothing.
    screen.proxy.config().dns.platform = dnsPreset("cloudflare");
    QTRY_VERIFY(screen.page->dnsLoaded());
    QCOMPARE(screen.dns()->currentIndex(), -1);
    QCOMPARE(screen.dns()->placeholderText(), QString("CloudFlare:1.1.1.1"));
    saveScreenshot(screen.app.window.get(), "settings_dns_in_use");
  }

  // Keyboard and screen reader on the default mode: radio buttons of one group; Space,
  // Enter and the accessible action choose and save exactly as a click.
  void defaultModeByKeyboardAndAccessibleAction() {
    PageOnScreen screen(ProxyMode::AUTO_WHITE);
    // setFocus below gives a widget the keyboard only when its window is active.
    QVERIFY(QTest::qWaitForWindowActive(screen.app.window.get()));
    QAccessibleInterface* dns = QAccessible::queryAccessibleInterface(screen.row("autoDns"));
    QCOMPARE(dns->role(), QAccessible::RadioButton);
    const QStringList actions = dns->actionInterface()->actionNames();
    QVERIFY(!actions.isEmpty());
    dns->actionInterface()->doAction(actions.first());
    // Polled, because an accessible action may take effect only after the call has returned.
    QTRY_COMPARE(screen.proxy.config().ctl.proxy_mode, ProxyMode::AUTO_DNS);
    QCOMPARE(storedText(*screen.app.preferences, "proxy_model"), QString("auto_dns"));
    QVERIFY(screen.row("autoDns")->isChecked() && !screen.row("autoWhite")->isChecked());
    // The action on the checked row changes nothing.
    dns->actionInterface()->doAction(actions.first());
    QVERIFY(screen.row("autoDns")->isChecked());
    QCOMPARE(screen.proxy.config().ctl.proxy_mode, ProxyMode::AUTO_DNS);

    screen.row("globalProxy")->setFocus();
    QTest::keyClick(screen.row("globalProxy"), Qt::Key_Space);
    QCOMPARE(screen.proxy.config().ctl.proxy_mode, ProxyMode::GLOBAL_PROXY);
    QCOMPARE(storedText(*screen.app.preferences, "proxy_model"), QString("global_proxy"));
    screen.row("autoWhite")->setFocus();
    // Space is the usual key for a Qt button; Return does not press one by default on every
    // platform, so it is tested on its own.
    QTest::keyClick(screen.row("autoWhite"), Qt::Key_Return);
    QCOMPARE(screen.proxy.config().ctl.proxy_mode, ProxyMode::AUTO_WHITE);
    int checked = 0;
    // Counting over all three rows also catches two being lit at once, which checks on single rows
    // could miss.
    for (const char* name : {"globalProxy", "autoWhite", "autoDns"}) checked += screen.row(name)->isChecked() ? 1 : 0;
    QCOMPARE(checked, 1);
  }

  void savedDnsChoiceShowsAfterLoading() {
    // The choice is saved before the page exists, so loading has to find the key "baidu" and
    // select its entry; chosenDnsKey then gives the key, not the label.
    PageOnScreen screen(ProxyMode::AUTO_DNS, QString("baidu"));
    QTRY_VERIFY(screen.page->dnsLoaded());
    QCOMPARE(screen.dns()->currentText(), QString("Baidu:180.76.76.76"));
    QCOMPARE(screen.page->chosenDnsKey(), std::optional<QString>("baidu"));
  }
};

QTEST_MAIN(SettingsPageTest)
#include "settings_page_test.moc"
