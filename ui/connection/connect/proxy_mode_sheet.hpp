// The bottom sheet of the three proxy modes a running connection can switch to; the
// current mode is selected (none for DIRECT, which is not offered). The choices are
// radio buttons of one group, each with its explanation under it.
#pragma once

#include "ui/foundation/config/proxy_mode.hpp"

#include <QWidget>

#include <functional>

namespace kelvra::ui {

class ProxyModeSheet : public QWidget {
  Q_OBJECT
 public:
  ProxyModeSheet(ProxyMode current, std::function<void(ProxyMode)> chosen, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool decided_ = false;
};

// The label of a mode as the connect page's mode row shows it.
QString proxyModeRowLabel(ProxyMode mode);

}  // namespace kelvra::ui
