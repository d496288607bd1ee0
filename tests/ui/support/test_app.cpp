/*
 * Builds the interface around fakes that finish their work from the event loop, and offers helpers
 * that read back what the widgets show. A test sets the scripted answers or the connection facts,
 * acts on a page, and lets events run before it checks the result. The text helpers walk the live
 * widget tree, so they report the state at the moment of the call.
 */
#include "tests/ui/support/test_app.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

namespace kelvra::ui::test {

FakeHostServices::FakeHostServices() { installHostServices(this); }

void FakeHostServices::setClipboardText(const QString& text, std::function<void()> done) {
  // The text is stored at once and just the callback waits, so a test can check the clipboard
  // right after a click.
  clipboard = text;
  QTimer::singleShot(0, std::move(done));
}

bool FakeHostServices::openInBrowser(const QUrl& url, bool allowHttp) {
  // A refused address is not recorded, so `opened` lists just the addresses that were accepted.
  if (!browserAvailable || !isOpenableWebAddress(url, allowHttp)) return false;
  opened.append(url);
  return true;
}

namespace {
template <class Record>
void answerLater(const ServiceResult<Record>& answer, std::function<void(ServiceResult<Record>)> done) {
  // The answer is copied when the request is made; changing the script later does not alter a
  // reply already on its way.
  QTimer::singleShot(0, [answer, done = std::move(done)] { done(answer); });
}
}  // namespace

void ScriptedAccountService::userInfo(qint64 uid, std::function<void(ServiceResult<UserProfile>)> done) {
  requests.append({QStringLiteral("userInfo"), uid});
  answerLater(userInfoAnswer, std::move(done));
}
void ScriptedAccountService::nodeList(qint64 uid, std::function<void(ServiceResult<NodeList>)> done) {
  requests.append({QStringLiteral("nodeList"), uid});
  answerLater(nodeListAnswer, std::move(done));
}
void ScriptedAccountService::cancelAccount(qint64 uid, std::function<void(ServiceResult<NoRecord>)> done) {
  requests.append({QStringLiteral("cancelAccount"), uid});
  answerLater(cancelAnswer, std::move(done));
}

account::BodyKey testBodyKey() {
  account::BodyKey key{};
  // Byte i is i * 7 + 3, cut to 8 bits: 3, 10, 17 and so on. The key is the same on each call, so
  // preferences stored under it can be read again.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return key;
}

// Members are built in their declared order: the host comes first because the preferences and
// files ask it for folders, and the window last because it uses the scope. The lambda reads
// `connection` when it is called, so a test can change the facts later.
TestApp::TestApp(QSize size)
    : preferences(
          std::make_unique<Preferences>(host.configFolder() + QStringLiteral("/preferences.ini"), testBodyKey())),
      files(host.dataFolder()),
      account(service, *preferences),
      lines(service),
      scope{bridge, service, *preferences, files, clock, account, lines, [this] { return connection; }},
      window(std::make_unique<AppWindow>(scope, clock)) {
  window->resize(size);
  window->show();
}

// The window goes first, while the states and services its pages refer to still exist.
TestApp::~TestApp() { window.reset(); }

ApiClient& TestApp::useApiClient(ApiClientOptions options, Device device) {
  // This destroys the earlier client, so a reference returned by a previous call is no longer
  // valid.
  api = std::make_unique<ApiClient>(*preferences, std::move(options), std::move(device));
  scope.api = api.get();
  return *api;
}

UserProfile makeProfile(qint64 role, const QString& email, const QString& nickName) {
  UserProfile profile;
  profile.uid = 42;
  profile.userName = QStringLiteral("user42");
  profile.nickName = nickName;
  profile.email = email;
  profile.role = role;
  profile.time = 30;
  profile.flow = 1536000;
  profile.pflow = 0;
  return profile;
}

void saveScreenshot(QWidget* widget, const QString& name) {
  const QString dir = qEnvironmentVariable("KELVRA_SCREENS_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  // Let pending layouts and paints settle, as they would before a user sees the window.
  QTest::qWait(30);
  widget->grab().save(dir + QLatin1Char('/') + name + QLatin1Char('_') + languageCode(appLanguage()) +
                      QStringLiteral(".png"));
}

QStringList unnamedTabStops(QWidget* root) {
  QStringList unnamed;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    // Visibility is judged relative to the window, so the check also works while the window itself
    // is hidden. Controls that take focus by click alone are passed over.
    if (!widget->isVisibleTo(root->window()) || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus))
      continue;
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    // A name made of spaces counts as no name.
    if (access && !access->text(QAccessible::Name).trimmed().isEmpty()) continue;
    unnamed << widget->objectName() + QStringLiteral(" (") + QLatin1String(widget->metaObject()->className()) +
                   QLatin1Char(')');
  }
  return unnamed;
}

QStringList visibleTexts(QWidget* root) {
  QStringList texts;
  const auto add = [&texts](const QString& text) {
    if (!text.isEmpty() && !texts.contains(text)) texts.append(text);
  };
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  // findChildren leaves out the widget it is called on, so the root is added by hand.
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    if (!widget->isVisible()) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      // Markup is reduced to what the user reads: "<b>Hi</b>" is listed as "Hi".
      if (Qt::mightBeRichText(label->text()) || label->textFormat() == Qt::RichText) {
        QTextDocument document;
        document.setHtml(label->text());
        add(document.toPlainText());
      } else {
        add(label->text());
      }
      add(label->accessibleName());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      add(button->text());
      add(button->accessibleName());
    } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
      add(field->placeholderText());
    } else if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
      // Painted rows: what their delegate draws is what the model holds for them.
      const QAbstractItemModel& model = *view->model();
      // Rows scrolled out of sight are listed too. Just the first column of the top-level rows is
      // read.
      for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        // Every role a model of ours uses: Qt's own and the first of the user roles.
        for (int role = 0; role < Qt::UserRole + 32; ++role) {
          const QVariant value = model.data(index, role);
          // Values of other types are skipped, so a number the model holds as an integer is not
          // found as text.
          if (value.typeId() == QMetaType::QString) add(value.toString());
          if (value.typeId() == QMetaType::QStringList)
            for (const QString& text : value.toStringList()) add(text);
        }
      }
    }
  }
  return texts;
}

bool shows(QWidget* root, const QString& text) {
  const QStringList texts = visibleTexts(root);
  // The match is on the whole text: "Save" is not found in "Save now".
  if (texts.contains(text)) return true;
  qWarning().noquote() << "not shown:" << text << "\nshown:" << texts.join(QStringLiteral(" | "));
  return false;
}

}  // namespace kelvra::ui::test
