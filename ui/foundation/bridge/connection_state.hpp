// The interface's picture of the engine: the connection status, the traffic counters,
// the seconds the connection has run and the line being shown. Driven by the pages
// (connect, disconnect) and by the service's event texts (host_event.hpp).
//
// Status machine:
//   setConnecting     -> Connecting, its fallback restarted: Idle after the connecting
//                        period unless the phase ended first
//   setDisconnecting  -> DisConnecting, likewise with the disconnecting period
//   "Started"         -> Connected, counters 0, ticker running (from any status)
//   "Alived" N > 0    -> Connected, run seconds N, ticker running
//   "Terminal"        -> Idle, counters 0, ticker stopped
//   a Sync leaving no quota while Connected with sync enabled: "stop" is sent and,
//   once answered, DisConnecting (unless a "Terminal" already ended the run).
// There is one fallback timer for both phases, restarted by each new phase and stopped
// when the phase ends, so a timer left from an earlier attempt never ends a later one.
//
// The event subscription is made paused: texts that arrive before resumeHostEvents()
// are held and then applied in order.
#pragma once

#include "ui/foundation/bridge/host_bridge.hpp"
#include "ui/foundation/bridge/host_event.hpp"
#include "ui/foundation/config/outbound.hpp"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvra::ui {

enum class KelvraStatus { Idle, Connecting, Connected, DisConnecting };

struct ConnectionPeriods {
  std::chrono::milliseconds connecting{6000};
  std::chrono::milliseconds disconnecting{3000};
  std::chrono::milliseconds tick{1000};
};

class ConnectionState : public QObject {
  Q_OBJECT
 public:
  // Receives each Ping item's tag and delay (the lines' delays).
  using PingCallback = std::function<void(const QString& tag, qint64 delay)>;
  // Takes a Sync item's quota pair and answers the traffic left, or nothing when it
  // cannot (no user profile): the item is then dropped.
  using SyncCallback = std::function<std::optional<qint64>(qint64 flow, qint64 pflow)>;

  ConnectionState(HostBridge& bridge, PingCallback ping, SyncCallback sync, ConnectionPeriods periods = {},
                  QObject* parent = nullptr);

  KelvraStatus status() const { return status_; }
  qint64 tx() const { return tx_; }
  qint64 rx() const { return rx_; }
  qint64 runSeconds() const { return run_seconds_; }
  bool tickerRunning() const { return ticker_.isActive(); }
  bool hostEventsPaused() const { return paused_; }

  const std::optional<Outbound>& currentLine() const { return current_line_; }
  void setCurrentLine(std::optional<Outbound> line) { current_line_ = std::move(line); }
  bool syncEnabled() const { return sync_enabled_; }
  void setSyncEnabled(bool enabled) { sync_enabled_ = enabled; }

  // Delivers the held event texts in order, then every later one as it comes.
  void resumeHostEvents();

  void setConnecting();
  void setDisconnecting();
  void resetToIdle();

  // One event text of the service or the host.
  void onHostEvent(const QString& text);

  // The connect page's back guard: while Connected, runs `askToDisconnect` and
  // answers true (the back event is handled); otherwise answers false.
  bool interceptBack(const std::function<void()>& askToDisconnect) const;

 signals:
  void statusChanged(kelvra::ui::KelvraStatus status);
  // tx, rx or run seconds changed.
  void countersChanged();

 private:
  void onEventMessage(const QString& text);
  void apply(const HostEventItem& item);
  void becomeConnected(qint64 run_seconds);
  void setStatus(KelvraStatus status);
  void startPhase(KelvraStatus phase, std::chrono::milliseconds fallback);
  void onSync(const SyncItem& item);
  void tickRunTime();

  HostBridge& bridge_;
  PingCallback ping_;
  SyncCallback sync_;
  ConnectionPeriods periods_;

  KelvraStatus status_ = KelvraStatus::Idle;
  qint64 tx_ = 0;
  qint64 rx_ = 0;
  // The service's totals at the start of this run: its counter runs from its set-up, not
  // from each start, and the flow tick reports it once at the start of every run.
  struct FlowTotals {
    qint64 tx = 0;
    qint64 rx = 0;
  };
  std::optional<FlowTotals> run_base_;
  qint64 run_seconds_ = 0;
  std::optional<Outbound> current_line_;
  bool sync_enabled_ = false;

  bool paused_ = true;
  QStringList held_;
  QTimer ticker_;
  QTimer fallback_;
  KelvraStatus fallback_phase_ = KelvraStatus::Idle;
};

}  // namespace kelvra::ui
