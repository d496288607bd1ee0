// The bottom sheet of the three proxy modes a running connection can switch to; the
// current mode is selected (none for DIRECT, which is not offered).
#pragma once

#include "ui/foundation/config/proxy_mode.hpp"

#include <QWidget>

#include <functional>

namespace kelvra::ui {

class ProxyModeSheet : public QWidget {
  Q_OBJECT
 public:
  ProxyModeSheet(ProxyMode current, std::function<void(ProxyMode)> chosen, QWidget* parent = nullptr);
};

// The label of a mode as the connect page's mode row shows it.
QString proxyModeRowLabel(ProxyMode mode);

}  // namespace kelvra::ui
