// The connect page ("/kelvra"): one line and the connection through it. The line's
// flag, name and delay; the remaining traffic or the special line's bandwidth and
// exit address; the connect button; the proxy mode and the TUN switch; the live
// counters while connected; the renewal notice. Each live part follows only its own
// shared state. A page without a line ("empty") controls the running connection only.
#pragma once

#include "ui/foundation/api/node_list.hpp"

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QToolButton;

namespace kelvra::ui {

struct AppScope;
class ConnectActions;
class ConnectButton;

class ConnectPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kAutoConnectDelayMs = 100;

  ConnectPage(AppScope& scope, std::optional<SharedNode> sharedNode, std::optional<SpecialLine> specialLine,
              bool autoConnect, QWidget* parent = nullptr);

  ConnectActions& actions() const { return *actions_; }
  // The back arrow: asks the back guard first, then goes to the desktop home.
  void onConnectPageBack();
  // The back guard: while Connected, opens the disconnect dialog and answers true.
  bool interceptBack();

 private:
  QString lineTag() const;
  QWidget* buildTitleRow();
  QWidget* buildConnectBody();
  QWidget* buildProxyModeRow();
  QWidget* buildTunSwitch();
  QWidget* buildTrafficCounters();
  QWidget* buildExpiryNotice();
  void showDelay();
  void showRemainTraffic();
  void showStatus();
  void showProxyMode();
  void showRunMode();
  void showCounters();

  AppScope& scope_;
  std::optional<SharedNode> shared_node_;
  std::optional<SpecialLine> special_line_;
  ConnectActions* actions_;
  QLabel* delay_ = nullptr;
  QLabel* remain_ = nullptr;
  ConnectButton* button_ = nullptr;
  QLabel* mode_label_ = nullptr;
  QWidget* mode_row_ = nullptr;
  QString renewal_target_;
  QCheckBox* tun_ = nullptr;
  QLabel* tun_text_ = nullptr;
  QWidget* counters_ = nullptr;
  QLabel* transmit_ = nullptr;
  QLabel* receive_ = nullptr;
  QLabel* run_time_ = nullptr;
};

}  // namespace kelvra::ui
