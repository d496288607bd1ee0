// The desktop program's platform services for the interface: its folders, the
// clipboard, the external browser and the device facts, over Qt on Linux.
#pragma once

#include "ui/foundation/common/host_services.hpp"

namespace kelvra::host {

class WindowHost : public ui::HostServices {
 public:
  // Gives the application the product's icon (its windows and the task switcher).
  WindowHost();
  QString configFolder() const override;
  QString dataFolder() const override;
  QStringList fallbackDataFolders() const override;
  void setClipboardText(const QString& text, std::function<void()> done) override;
  bool openInBrowser(const QUrl& url, bool allowHttp) override;
  QString computerName() const override;
  QString systemVersion() const override;
  QString applicationVersion() const override;
};

}  // namespace kelvra::host
