/*
 * Carries out what the user does on the connect page: connecting, disconnecting, switching the tun
 * mode, choosing a proxy mode and pinging. A tap is judged by the status in the shared
 * ConnectionState, which is set to connecting or disconnecting before the bridge is asked to start
 * or stop. Bridge answers and dialog buttons can arrive after the page is gone, so their callbacks
 * either check a guarded pointer or touch just the scope. connectionState must be set in the scope
 * before a tap or a switch is handled, as it is used there without a test.
 */
#include "ui/connection/connect/connect_actions.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/connection/connect/proxy_mode_sheet.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/common/scheduler.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"

#include <QFontMetrics>
#include <QLabel>

namespace kelvra::ui {

namespace ct = connection_texts;

namespace {

// "start_tun" or "start_system" by the run mode at this moment.
void startByRunMode(AppScope& scope, const Outbound& line, BridgeBoolHandler done) {
  const QString text = outboundJson(line);
  // Without proxy settings the system mode is used. The handler is moved into exactly one of the
  // two calls.
  if (scope.proxySettings && scope.proxySettings->runMode() == WindowsRunMode::Tun)
    bridgeStartTun(scope.bridge, text, std::move(done));
  else bridgeStartSystem(scope.bridge, text, std::move(done));
}

}  // namespace

// The page becomes the QObject parent, so this object is destroyed with it. An absent line stands
// for a page opened without one, and each action handles that case itself.
ConnectActions::ConnectActions(AppScope& scope, QWidget* page, std::optional<Outbound> line, bool sharedNode)
    : QObject(page), scope_(scope), page_(page), line_(std::move(line)), shared_node_(sharedNode) {}

void ConnectActions::goHome() {
  if (scope_.router) scope_.router->open(QStringLiteral("/home"));
}

void ConnectActions::onConnectTap() {
  ConnectionState& connection = *scope_.connectionState;
  switch (connection.status()) {
    case KelvraStatus::Idle: {
      // The remaining traffic may be unknown, and then the connection is allowed. A known value
      // below 1 stops a shared node just here, before anything is started; other lines skip the
      // test.
      const auto remaining = scope_.account.remainingTraffic();
      if (shared_node_ && remaining && *remaining < 1) {
        if (scope_.overlay) scope_.overlay->showNotice(NoticeKind::Info, ct::trafficUsed.text());
        goHome();
        return;
      }
      connectLine();
      return;
    }
    case KelvraStatus::Connected:
      // The status changes before the stop request goes out, so a second tap meanwhile lands in
      // the ignored cases below instead of sending another stop.
      connection.setDisconnecting();
      bridgeStop(scope_.bridge, [](auto) {});
      return;
    case KelvraStatus::Connecting:
    // A start or stop is under way, so the tap is dropped rather than queued.
    case KelvraStatus::DisConnecting: return;
  }
}

void ConnectActions::connectLine() {
  // This test precedes setConnecting, so a page without a line leaves for home with the status
  // untouched.
  if (!line_) {
    goHome();
    return;
  }
  scope_.connectionState->setConnecting();
  // The answer may come after the page has been closed; the guarded pointer then reads null and no
  // dialog is attempted.
  const QPointer<ConnectActions> self(this);
  startByRunMode(scope_, *line_, [self](std::expected<bool, BridgeFailure> answer) {
    // A bridge failure and an answer of false both count as not started; the value is read just
    // after has_value has been confirmed.
    const bool started = answer.has_value() && *answer;
    if (!started && self && self->page_) self->showStartFailed();
  });
}

void ConnectActions::showStartFailed() {
  DialogHost* host = scope_.dialogs;
  if (!host) return;
  // The button action is written before the dialog exists, so it gets this shared holder, which is
  // filled before the dialog opens.
  auto view = std::make_shared<QPointer<QWidget>>();
  auto* dialog = new MessageDialog(
      QStringLiteral("startFailedDialog"), {}, ct::startFailed.text(), ct::startFailedText.text(),
      {{QStringLiteral("startFailedIKnow"), ct::iKnow.text(), DialogButtonStyle::Accent, [host, view] {
          if (*view) host->close(*view);
        }}});
  if (auto* text = dialog->findChild<QLabel*>(QStringLiteral("startFailedDialogText"))) {
    // At most three lines in a box 300 wide.
    style::setText(text, {style::TextRole::Label, colors::secondaryText});
    // The same text role as the style set above, so that the line height measured here matches the
    // text drawn.
    const QFont font = style::font(style::TextRole::Label);

    text->setFixedWidth(300);
    // Three line heights plus 4 spare pixels: a line spacing of 16 gives a limit of 52.
    text->setMaximumHeight(QFontMetrics(font).lineSpacing() * 3 + 4);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  *view = dialog;
  host->open(dialog, {DialogPlacement::Centre, true});
}

void ConnectActions::openDisconnectDialog() {
  DialogHost* host = scope_.dialogs;
  // A request made while disconnect_dialog_ is set does nothing, so repeated requests do not stack
  // dialogs.
  if (!host || disconnect_dialog_) return;
  const QPointer<ConnectActions> self(this);
  auto view = std::make_shared<QPointer<QWidget>>();
  auto* dialog =
      new MessageDialog(QStringLiteral("disconnectConfirmDialog"), {}, ct::notify.text(), ct::disconnectQuestion.text(),
                        {{QStringLiteral("keepButton"), ct::keep.text(), DialogButtonStyle::Plain,
                          [host, view] {
                            // Keeping the connection closes the dialog and leaves status and
                            // engine alone.
                            if (*view) host->close(*view);
                          }},
                         {QStringLiteral("disconnectButton"), ct::disconnect.text(), DialogButtonStyle::Danger, [self] {
                            // Disconnecting goes through this object, which closes the dialog
                            // itself; if the object is gone, the button does nothing.
                            if (self) self->onDisconnectConfirmed();
                          }}});
  *view = dialog;
  // Recorded before opening, both for the test at the top and for onDisconnectConfirmed, which
  // closes the dialog through it.
  disconnect_dialog_ = dialog;
  host->open(dialog, {DialogPlacement::Centre, true});
}

void ConnectActions::onDisconnectConfirmed() {
  // The dialog goes first; a missing dialog or host does not hold back the disconnect that
  // follows.
  if (disconnect_dialog_ && scope_.dialogs) scope_.dialogs->close(disconnect_dialog_);
  scope_.connectionState->setDisconnecting();
  bridgeStop(scope_.bridge, [](auto) {});
}

void ConnectActions::onTunSwitch(bool on) {
  ProxySettingsState* proxy = scope_.proxySettings;
  if (!proxy) return;
  Preferences& preferences = scope_.preferences;
  // The mode is applied before any restart, since startByRunMode reads it from these settings. The
  // callback that saves it holds a reference to the preferences, not to this object.
  proxy->applyRunMode(on ? WindowsRunMode::Tun : WindowsRunMode::System,
                      [&preferences](WindowsRunMode mode) { preferences.saveRunMode(mode); });
  ConnectionState& connection = *scope_.connectionState;
  // Unless a connection is up there is nothing to restart; the new mode is read at the next start.
  if (connection.status() != KelvraStatus::Connected) return;
  // An "empty" page restarts the running connection's own line, so the engine never
  // keeps running in the old mode.
  const std::optional<Outbound> line = line_ ? line_ : connection.currentLine();
  if (!line) {
    // Neither the page nor the connection knows a line, so nothing could be started again; the
    // engine is therefore not stopped.
    goHome();
    return;
  }
  // The restart touches only process-wide states, so it completes even when the page
  // is left meanwhile: a stopped engine is always started again.
  AppScope* scope = &scope_;
  bridgeStop(scope_.bridge, [scope, line = *line](auto) {
    // The start waits for the stop's answer and then for kRestartPauseMs more. The answer's
    // content is ignored, so a failed stop is followed by the start as well.
    scope->scheduler.after(kRestartPauseMs, [scope, line] {
      scope->connectionState->setConnecting();
      // The mode is read again at this point, so a switch flipped during the pause decides how the
      // line starts.
      startByRunMode(*scope, line, [](auto) {});
    });
  });
}

void ConnectActions::openProxyModeSheet() {
  DialogHost* host = scope_.dialogs;
  if (!host || !scope_.proxySettings) return;
  const QPointer<ConnectActions> self(this);
  // A copy of the mode in force now, handed to the sheet as its current choice.
  const ProxyMode current = scope_.proxySettings->config().ctl.proxy_mode;
  auto* sheet = new ProxyModeSheet(current, [self](ProxyMode mode) {
    if (self) self->onProxyModeChosen(mode);
  });
  // Kept so that onProxyModeChosen can close the sheet once a choice is made.
  mode_sheet_ = sheet;
  host->open(sheet, {DialogPlacement::BottomSheet, true});
}

// An empty mode means no choice: settings and engine stay as they are and the sheet is just
// closed.
void ConnectActions::onProxyModeChosen(std::optional<ProxyMode> mode) {
  if (mode && scope_.proxySettings) {
    // The settings are updated first and the engine is told second, as a number. The engine's
    // answer is not awaited, so the sheet closes at once.
    scope_.proxySettings->setProxyMode(*mode);
    bridgeSetProxyPolicy(scope_.bridge, proxyModeNumber(*mode), [](auto) {});
  }
  if (mode_sheet_ && scope_.dialogs) scope_.dialogs->close(mode_sheet_);
}

void ConnectActions::pingCurrentLine() {
  if (!line_) return;
  // The bridge takes a list of lines, here with one entry. The answer is dropped, so this method
  // itself shows no result.
  bridgePing(scope_.bridge, {outboundJson(*line_)}, [](auto) {});
}

}  // namespace kelvra::ui
