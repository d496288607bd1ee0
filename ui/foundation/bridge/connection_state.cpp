#include "ui/foundation/bridge/connection_state.hpp"

#include "ui/foundation/bridge/bridge_calls.hpp"

namespace kelvra::ui {

ConnectionState::ConnectionState(HostBridge& bridge, PingCallback ping, SyncCallback sync, ConnectionPeriods periods,
                                 QObject* parent)
    : QObject(parent), bridge_(bridge), ping_(std::move(ping)), sync_(std::move(sync)), periods_(periods) {
  ticker_.setInterval(periods_.tick);
  connect(&ticker_, &QTimer::timeout, this, &ConnectionState::tickRunTime);
  fallback_.setSingleShot(true);
  connect(&fallback_, &QTimer::timeout, this, [this] {
    if (status_ == fallback_phase_) resetToIdle();
  });
  connect(&bridge_, &HostBridge::eventText, this, &ConnectionState::onEventMessage);
}

void ConnectionState::resumeHostEvents() {
  if (!paused_) return;
  paused_ = false;
  // A held text may lead to a wait (a Sync's "stop"); texts keep their order because
  // every one is applied before control returns to the event loop.
  while (!held_.isEmpty()) onHostEvent(held_.takeFirst());
}

void ConnectionState::onEventMessage(const QString& text) {
  if (paused_) {
    held_.append(text);
    return;
  }
  onHostEvent(text);
}

void ConnectionState::onHostEvent(const QString& text) {
  for (const auto& item : parseHostEvent(text)) apply(item);
}

void ConnectionState::apply(const HostEventItem& item) {
  if (std::holds_alternative<StartedItem>(item)) {
    becomeConnected(0);
  } else if (auto* alived = std::get_if<AlivedItem>(&item)) {
    if (alived->seconds > 0) becomeConnected(alived->seconds);
  } else if (std::holds_alternative<TerminalItem>(item)) {
    resetToIdle();
  } else if (auto* sync = std::get_if<SyncItem>(&item)) {
    onSync(*sync);
  } else if (auto* flow = std::get_if<FlowItem>(&item)) {
    // The first report of a run is its zero; totals below it mean a new service.
    if (!run_base_ || flow->tx < run_base_->tx || flow->rx < run_base_->rx) run_base_ = FlowTotals{flow->tx, flow->rx};
    tx_ = flow->tx - run_base_->tx;
    rx_ = flow->rx - run_base_->rx;
    emit countersChanged();
  } else if (auto* ping = std::get_if<PingItem>(&item)) {
    if (ping_) ping_(ping->tag, ping->delay);
  }
}

void ConnectionState::becomeConnected(qint64 run_seconds) {
  // A report that came while connecting belongs to this run and stays its zero. A run
  // joined late ("Alived") has no known start: the service's totals are shown as they are.
  if (run_seconds > 0) run_base_ = FlowTotals{};
  else if (status_ != KelvraStatus::Connecting) run_base_.reset();
  tx_ = 0;
  rx_ = 0;
  run_seconds_ = run_seconds;
  fallback_.stop();
  if (!ticker_.isActive()) ticker_.start();
  setStatus(KelvraStatus::Connected);
  emit countersChanged();
}

void ConnectionState::resetToIdle() {
  run_base_.reset();
  tx_ = 0;
  rx_ = 0;
  run_seconds_ = 0;
  fallback_.stop();
  ticker_.stop();
  setStatus(KelvraStatus::Idle);
  emit countersChanged();
}

void ConnectionState::setStatus(KelvraStatus status) {
  status_ = status;
  emit statusChanged(status_);
}

void ConnectionState::startPhase(KelvraStatus phase, std::chrono::milliseconds fallback) {
  fallback_phase_ = phase;
  fallback_.start(fallback);
  setStatus(phase);
}

void ConnectionState::setConnecting() {
  run_base_.reset();
  startPhase(KelvraStatus::Connecting, periods_.connecting);
}

void ConnectionState::setDisconnecting() { startPhase(KelvraStatus::DisConnecting, periods_.disconnecting); }

void ConnectionState::onSync(const SyncItem& item) {
  if (!sync_enabled_ || !sync_) return;
  const auto remaining = sync_(item.flow, item.pflow);
  if (!remaining || *remaining >= 1 || status_ != KelvraStatus::Connected) return;
  QPointer<ConnectionState> self(this);
  bridgeStop(bridge_, [self](std::expected<void, BridgeFailure> stopped) {
    if (!self || !stopped) return;
    // A "Terminal" that came while the stop was on its way already ended the run.
    if (self->status_ == KelvraStatus::Connected) self->setDisconnecting();
  });
}

void ConnectionState::tickRunTime() {
  ++run_seconds_;
  emit countersChanged();
}

bool ConnectionState::interceptBack(const std::function<void()>& askToDisconnect) const {
  if (status_ != KelvraStatus::Connected) return false;
  if (askToDisconnect) askToDisconnect();
  return true;
}

}  // namespace kelvra::ui
