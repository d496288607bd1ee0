// The operations behind the connect page's controls: connect, disconnect, the run-mode
// switch with its restart, the proxy-mode choice, the delay test of the page's line and
// the start-failed dialog. They act through the bridge and the shared states; the
// service's events, not these operations, make the status Connected.
#pragma once

#include "ui/foundation/config/outbound.hpp"
#include "ui/foundation/config/proxy_mode.hpp"

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace kelvra::ui {

struct AppScope;

class ConnectActions : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRestartPauseMs = 500;

  // `page`: the connect page (dialogs and navigation; its lifetime guards them).
  // `line`: the page's line; `sharedNode`: whether it is a shared node (traffic test).
  ConnectActions(AppScope& scope, QWidget* page, std::optional<Outbound> line, bool sharedNode);

  void onConnectTap();
  void connectLine();
  void openDisconnectDialog();
  void onDisconnectConfirmed();
  void onTunSwitch(bool on);
  void onProxyModeChosen(std::optional<ProxyMode> mode);
  void openProxyModeSheet();
  void pingCurrentLine();
  void showStartFailed();

 private:
  void goHome();

  AppScope& scope_;
  QPointer<QWidget> page_;
  std::optional<Outbound> line_;
  bool shared_node_;
  QPointer<QWidget> disconnect_dialog_;
  QPointer<QWidget> mode_sheet_;
};

}  // namespace kelvra::ui
