// A whole interface for page tests without the program: fake host services in a
// temporary folder, the recording bridge, a scripted account service, a manual clock,
// the shared states and the window with its router, dialogs and overlay.
#pragma once

#include "tests/ui/support/recording_bridge.hpp"
#include "ui/foundation/api/account_service.hpp"
#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/app_window.hpp"
#include "ui/foundation/common/host_services.hpp"
#include "ui/foundation/common/localized_text.hpp"
#include "ui/foundation/common/scheduler.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/storage/local_files.hpp"
#include "ui/foundation/storage/preferences.hpp"

#include <QList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

namespace kelvra::ui::test {

class FakeHostServices : public HostServices {
 public:
  FakeHostServices();
  QString configFolder() const override { return dir_.path() + QStringLiteral("/config"); }
  QString dataFolder() const override { return dir_.path() + QStringLiteral("/data"); }
  QStringList fallbackDataFolders() const override { return {}; }
  void setClipboardText(const QString& text, std::function<void()> done) override;
  bool openInBrowser(const QUrl& url, bool allowHttp) override;
  QString computerName() const override { return QStringLiteral("test-host"); }
  QString systemVersion() const override { return QStringLiteral("Debian GNU/Linux 12"); }
  QString applicationVersion() const override { return QStringLiteral("1.0.0"); }

  QString clipboard;
  QList<QUrl> opened;
  bool browserAvailable = true;  // false: no browser takes any address

 private:
  QTemporaryDir dir_;
};

// Answers each request with the scripted result, later on the event loop, and records
// the user ids asked for.
class ScriptedAccountService : public AccountService {
 public:
  void userInfo(qint64 uid, std::function<void(ServiceResult<UserProfile>)> done) override;
  void nodeList(qint64 uid, std::function<void(ServiceResult<NodeList>)> done) override;
  void cancelAccount(qint64 uid, std::function<void(ServiceResult<NoRecord>)> done) override;

  ServiceResult<UserProfile> userInfoAnswer = std::unexpected(ServiceFailure{"no answer"});
  ServiceResult<NodeList> nodeListAnswer = std::unexpected(ServiceFailure{"no answer"});
  ServiceResult<NoRecord> cancelAnswer = std::unexpected(ServiceFailure{"no answer"});
  QList<std::pair<QString, qint64>> requests;
};

struct TestApp {
  explicit TestApp(QSize size = {960, 720});
  ~TestApp();

  // Gives the pages an account API client (scope.api) over the app's preferences, for
  // example one pointed at a test account service: ApiFixture::options in
  // tests/ui/api/api_fixture.hpp makes the options and the device. Replaces any earlier one.
  ApiClient& useApiClient(ApiClientOptions options, Device device = {});

  FakeHostServices host;
  RecordingBridge bridge;
  ScriptedAccountService service;
  std::unique_ptr<Preferences> preferences;
  std::unique_ptr<ApiClient> api;
  LocalFiles files;
  ManualScheduler clock;
  AccountState account;
  LinesState lines;
  ConnectionFacts connection;
  AppScope scope;
  std::unique_ptr<AppWindow> window;
};

// A profile for shell and state tests.
UserProfile makeProfile(qint64 role, const QString& email = {}, const QString& nickName = QStringLiteral("nick"));
// A fixed body key for preference tests.
account::BodyKey testBodyKey();

// In a gallery run (scripts/gallery.sh sets the environment variable KELVRA_SCREENS_DIR
// to a folder), writes `widget` to <that folder>/<name>_<en|zh>.png (the language in
// effect); in a test run, does nothing. Tests assert what a screen shows; the pictures are
// for people.
void saveScreenshot(QWidget* widget, const QString& name);

// The controls below `root` that the keyboard reaches (Tab) while they have no accessible
// name, each as "objectName (class)"; a screen reader could only say "button" for them.
QStringList unnamedTabStops(QWidget* root);
// The texts a user sees below `root`: those of the visible labels and buttons (a label's
// rich text as plain text, an elided text by its accessible name as well), the
// placeholders of the visible fields and the texts the rows of visible item views hold.
QStringList visibleTexts(QWidget* root);
// True when one of the visible texts below `root` is exactly `text`; on false, the test's
// log lists the texts that are shown.
bool shows(QWidget* root, const QString& text);

// Runs `body` once per language, with the language set.
template <class Body>
void inEachLanguage(Body body) {
  for (const Language language : {Language::English, Language::Chinese}) {
    setAppLanguage(language);
    body(language);
  }
  setAppLanguage(Language::English);
}

}  // namespace kelvra::ui::test
