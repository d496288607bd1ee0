/*
 * Passes the interface's platform requests on to Qt or to helpers in ui, and keeps no state of its
 * own.
 */
#include "host/window_host.hpp"

#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/storage/data_folder.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

namespace kelvra::host {

WindowHost::WindowHost() {
  // The icon needs a GUI application: with none created yet, or only a core one, the cast gives
  // null and no icon is set.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QGuiApplication::setWindowIcon(ui::assetIcon(QStringLiteral("assets/images/app_icon.svg")));
}

QString WindowHost::configFolder() const { return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation); }

QString WindowHost::dataFolder() const { return ui::kelvraDataFolder(); }

QStringList WindowHost::fallbackDataFolders() const {
  return {QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
          QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

void WindowHost::setClipboardText(const QString& text, std::function<void()> done) {
  QGuiApplication::clipboard()->setText(text);
  // Runs `done` from the event loop after this call has returned, so the caller is not re-entered
  // from inside it.
  QTimer::singleShot(0, qApp, std::move(done));
}

bool WindowHost::openInBrowser(const QUrl& url, bool allowHttp) {
  // Checked before anything reaches the desktop; false therefore means either a refused address or
  // a failed launch.
  if (!ui::isOpenableWebAddress(url, allowHttp)) return false;
  return QDesktopServices::openUrl(url);
}

QString WindowHost::computerName() const { return QSysInfo::machineHostName(); }

QString WindowHost::systemVersion() const { return QSysInfo::prettyProductName(); }

QString WindowHost::applicationVersion() const { return QCoreApplication::applicationVersion(); }

}  // namespace kelvra::host
