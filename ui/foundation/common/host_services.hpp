// What the window host provides to the interface besides the bridge: the platform's
// folders, the clipboard, the external browser and the device facts. The desktop
// program installs its implementation before the interface starts (host/window_host).
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace kelvra::ui {

class HostServices {
 public:
  virtual ~HostServices() = default;

  // The folder of the interface's preferences file (the user's configuration folder).
  virtual QString configFolder() const = 0;
  // The root folder of the rule files and caches (the application's data folder), or
  // empty when the platform has none.
  virtual QString dataFolder() const = 0;
  // Further candidates for the root folder, tried in order when dataFolder() is empty.
  virtual QStringList fallbackDataFolders() const = 0;

  // Puts `text` on the clipboard; `done` runs once it is there.
  virtual void setClipboardText(const QString& text, std::function<void()> done) = 0;
  // Opens an https (or, when allowed, http) address in the external browser; false
  // for any other address or when no browser took it.
  virtual bool openInBrowser(const QUrl& url, bool allowHttp = false) = 0;

  virtual QString computerName() const = 0;
  virtual QString systemVersion() const = 0;
  virtual QString applicationVersion() const = 0;
};

// The installed services; the interface is never run without them.
HostServices& hostServices();
void installHostServices(HostServices* services);

// The web-address rule of the external browser: a well-formed https address (or http
// when allowed) with a host.
bool isOpenableWebAddress(const QUrl& url, bool allowHttp);

}  // namespace kelvra::ui
