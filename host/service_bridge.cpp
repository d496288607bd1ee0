/*
 * Turns the interface's calls into a child process, socket messages and deferred answers. A setup
 * launches the service, tries its socket until it accepts or a deadline passes, and then answers;
 * starts go over that socket and wait for a verdict read from the service's events. pending_setup_
 * and pending_start_ each hold one unanswered handler and are emptied as it is taken, so it is
 * answered once. generation_ rises with each setup, relaunch and shutdown, which lets delayed
 * callbacks see that they are outdated.
 */
#include "host/service_bridge.hpp"

#include "host/device_identity.hpp"
#include "host/service_locations.hpp"
#include "ui/foundation/bridge/host_event.hpp"

#include <QDebug>
#include <QStringList>

#include <cstring>

namespace kelvra::host {

namespace {

const QString kNoService = QStringLiteral("the service is not running");
const QString kStartEnded =
    QStringLiteral("the run ended before it served (the service's log on standard error says why)");
const QString kTunNeedsRights = QStringLiteral(
    "TUN mode needs the CAP_NET_ADMIN capability: run kelvra as root, give kelvra_service the "
    "capability (setcap cap_net_admin+ep), or name a launcher in KELVRA_SERVICE_LAUNCHER");

ui::BridgeFailure badArgument(const QString& method) {
  return ui::BridgeFailure{QStringLiteral("%1: unexpected argument").arg(method)};
}

// Gives nullopt when the argument is not a map, the key is absent or its value is not a string. An
// empty string is a valid value.
std::optional<QString> textOf(const QVariant& map, const QString& key) {
  if (map.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariant value = map.toMap().value(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

QVariant optionalText(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

}  // namespace

ServiceBridge::ServiceBridge(ServiceBridgePeriods periods, QObject* parent)
    : ui::HostBridge(parent), periods_(periods) {
  connect_retry_.setSingleShot(true);
  connect_retry_.setInterval(periods_.connect_retry);
  connect(&connect_retry_, &QTimer::timeout, this, &ServiceBridge::connectToService);
  start_verdict_.setSingleShot(true);
  connect(&start_verdict_, &QTimer::timeout, this, [this] { answerStart(QVariant(true)); });
  accept_deadline_.setSingleShot(true);
  connect(&accept_deadline_, &QTimer::timeout, this, [this] {
    qWarning("kelvra: the service did not accept on its socket in time");
    finishSetup(false);
  });
  connect(&pipe_, &PipeClient::connected, this, [this] {
    if (pending_setup_) finishSetup(true);
  });
  // This drives the retries: a failed attempt arms connect_retry_, which calls connectToService
  // again. With the default 50 ms wait and 10000 ms deadline that is at most about 200 attempts.
  connect(&pipe_, &PipeClient::failed, this, [this] {
    if (pending_setup_ && service_ && service_->running()) connect_retry_.start();
  });
  connect(&pipe_, &PipeClient::eventText, this, &ServiceBridge::onServiceEvent);
  // A connection lost while the service runs is made again, so commands keep working.
  connect(&pipe_, &PipeClient::disconnected, this, [this] {
    if (pending_setup_ || !service_ || !service_->running()) return;
    // A setup or shutdown during the wait raises generation_, and this reconnect is then dropped.
    QTimer::singleShot(periods_.connect_retry, this, [this, generation = generation_] {
      if (generation == generation_ && !pipe_.isConnected() && service_ && service_->running())
        pipe_.connectTo(pipe_path_);
    });
  });
}

ServiceBridge::~ServiceBridge() { shutdown(); }

void ServiceBridge::shutdown() {
  ++generation_;
  connect_retry_.stop();
  accept_deadline_.stop();
  // Called directly, not through answerLater: that timer belongs to this object and would be lost
  // when the destructor is the caller.
  if (pending_setup_) std::exchange(pending_setup_, {})(false);
  start_verdict_.stop();
  if (pending_start_) std::exchange(pending_start_, {})(QVariant(false));
  pipe_.close();
  if (service_) {
    // Disconnected first, so the exit asked for here does not reach onServiceExited as if the
    // service had died by itself.
    service_->disconnect(this);
    service_->stopAndWait(periods_.stop_limit);
    service_.reset();
  }
  run_started_ = false;
}

// Does nothing when no start is waiting, so callers need not check. The first verdict wins and
// later ones find the handler gone.
void ServiceBridge::answerStart(ui::BridgeAnswer answer) {
  start_verdict_.stop();
  if (pending_start_) answerLater(std::exchange(pending_start_, {}), std::move(answer));
}

// The flag is cleared as it is read, so calling this twice for one run reports a single
// "Terminal|".
void ServiceBridge::endRunForInterface() {
  answerStart(QVariant(false));
  if (std::exchange(run_started_, false)) emit eventText(QStringLiteral("Terminal|"));
}

qint64 ServiceBridge::servicePid() const { return service_ && service_->running() ? service_->processId() : 0; }

void ServiceBridge::call(const QString& method, const QVariant& argument, ui::BridgeAnswerHandler done) {
  if (method == QLatin1String("setup")) return setup(argument, std::move(done));
  if (method == QLatin1String("start_tun")) return startRun(true, argument, std::move(done));
  if (method == QLatin1String("start_system")) return startRun(false, argument, std::move(done));
  if (method == QLatin1String("stop")) return stopRun(std::move(done));
  if (method == QLatin1String("ping")) return ping(argument, std::move(done));
  if (method == QLatin1String("set_proxy_policy")) return setProxyPolicy(argument, std::move(done));
  if (method == QLatin1String("did")) return answerLater(std::move(done), optionalText(deviceId()));
  if (method == QLatin1String("extra")) return answerLater(std::move(done), optionalText(applicationSignature()));
  if (method == QLatin1String("echeck")) return answerLater(std::move(done), QVariant(environmentCheck()));
  answerLater(std::move(done), std::unexpected(ui::BridgeFailure{QStringLiteral("no such method: ") + method}));
}

// The handler runs after the current call has returned, so it may call the bridge again without
// re-entering a half-finished step. Destroying the bridge drops the answer.
void ServiceBridge::answerLater(ui::BridgeAnswerHandler done, ui::BridgeAnswer answer) {
  QTimer::singleShot(0, this, [done = std::move(done), answer = std::move(answer)] { done(answer); });
}

void ServiceBridge::setup(const QVariant& argument, ui::BridgeAnswerHandler done) {
  const auto environment = textOf(argument, QStringLiteral("env"));
  const auto configuration = textOf(argument, QStringLiteral("config"));
  if (!environment || !configuration) return answerLater(std::move(done), std::unexpected(badArgument("setup")));
  // Whatever can refuse the setup is tried before the bridge's state changes: a refused call
  // leaves the running service and an unfinished setup as they were.
  auto input = serviceStandardInput(*environment, *configuration);
  auto pipe_path = preparePipePath();
  if (!input || !pipe_path) {
    qWarning() << "kelvra: setup refused:" << (input ? pipe_path.error() : input.error());
    return answerLater(std::move(done), QVariant(false));
  }

  // A newer setup wins; the unfinished one is told it did not happen.
  if (pending_setup_) answerLater(std::exchange(pending_setup_, {}), QVariant(false));
  pending_setup_ = std::move(done);
  last_input_ = *input;
  const quint64 generation = ++generation_;
  connect_retry_.stop();
  accept_deadline_.stop();
  // pending_setup_ is already set here, so a disconnected() caused by this close plans no
  // reconnect.
  pipe_.close();
  // The run goes with the service it ran in; no "Terminal" will come from it now.
  endRunForInterface();

  if (!service_ || !service_->running()) {
    service_.reset();
    return launch(*input, *pipe_path);
  }
  // The service started with an earlier pair of documents must not stay in charge:
  // stop it and start the new one once it has gone (its socket file gone with it).
  ServiceProcess* old = service_.release();
  old->disconnect(this);
  old->setParent(this);
  old->stop(periods_.stop_limit, [this, old, generation, documents = *input, path = *pipe_path] {
    // Deleted later because this callback runs inside a signal of the old object's own process.
    old->deleteLater();
    // If generation 4 is waiting here when a setup makes it 5, the callback holding 4 launches
    // nothing.
    if (generation == generation_) launch(documents, path);
  });
}

// Both signals are connected before the process starts, and the deadline covers process start and
// socket attempts together. The path is kept for retries, reconnects and relaunches.
void ServiceBridge::launch(const QByteArray& standard_input, const QString& pipe_path) {
  pipe_path_ = pipe_path;
  service_ = std::make_unique<ServiceProcess>();
  connect(service_.get(), &ServiceProcess::started, this, &ServiceBridge::connectToService);
  connect(service_.get(), &ServiceProcess::exited, this, &ServiceBridge::onServiceExited);
  accept_deadline_.start(periods_.accept_limit);
  service_->start(standard_input, pipe_path);
}

void ServiceBridge::relaunchIfGone() {
  // A lost socket with the process still running is left to the reconnect above; without an
  // earlier setup there are no documents to start with.
  if (pending_setup_ || (service_ && service_->running()) || last_input_.isEmpty()) return;
  qWarning("kelvra: starting the service again");
  // Nobody waits for this answer, but connectToService and the retries work only while
  // pending_setup_ holds a handler.
  pending_setup_ = [](const ui::BridgeAnswer&) {};
  ++generation_;
  connect_retry_.stop();
  pipe_.close();
  endRunForInterface();
  service_.reset();
  launch(last_input_, pipe_path_);
}

void ServiceBridge::connectToService() {
  if (!pending_setup_ || !service_ || !service_->running()) return;
  pipe_.connectTo(pipe_path_);
}

void ServiceBridge::finishSetup(bool accepted) {
  connect_retry_.stop();
  accept_deadline_.stop();
  // On failure the service is stopped, blocking for up to stop_limit before a kill. The handler is
  // called last, so a new setup made from inside it finds no half-stopped service.
  if (!accepted && service_) {
    service_->disconnect(this);
    pipe_.close();
    service_->stopAndWait(periods_.stop_limit);
    service_.reset();
  }
  if (pending_setup_) std::exchange(pending_setup_, {})(accepted);
}

// After a finished setup the dead service_ object stays; its running() is false, which is how the
// next start knows to relaunch.
void ServiceBridge::onServiceExited() {
  if (pending_setup_) {
    qWarning("kelvra: the service ended before it accepted on its socket");
    return finishSetup(false);
  }
  qWarning("kelvra: the service ended");
  pipe_.close();
  endRunForInterface();
}

void ServiceBridge::onServiceEvent(const QString& text) {
  // The service's reason for a refused start; the interface's reader passes over it.
  for (const QString& item : text.split(QLatin1Char('|'))) {
    if (!item.startsWith(QLatin1String(service::kStartFailedPrefix))) continue;
    const QString why = item.mid(static_cast<qsizetype>(std::strlen(service::kStartFailedPrefix)));
    qWarning() << "kelvra: the start failed:" << why;
    answerStart(std::unexpected(ui::BridgeFailure{why}));
  }
  for (const auto& item : ui::parseHostEvent(text)) {
    if (std::holds_alternative<ui::StartedItem>(item)) {
      run_started_ = true;
      answerStart(QVariant(true));
    }
    if (std::holds_alternative<ui::TerminalItem>(item)) {
      run_started_ = false;
      // The run a start replaced ends first; a later "Terminal" before "Started" means
      // the new run ended before it served (the engine could not build its inbounds).
      if (terminals_before_start_ > 0) {
        --terminals_before_start_;
      } else {
        answerStart(std::unexpected(ui::BridgeFailure{kStartEnded}));
      }
    }
  }
  // Start answers go through answerLater, so this text is emitted before the answer it caused is
  // delivered.
  emit eventText(text);
}

void ServiceBridge::startRun(bool tun, const QVariant& argument, ui::BridgeAnswerHandler done) {
  const auto outbound = textOf(argument, QStringLiteral("outbound"));
  if (!outbound) return answerLater(std::move(done), std::unexpected(badArgument(tun ? "start_tun" : "start_system")));
  if (!pipe_.isConnected()) {
    relaunchIfGone();
    return answerLater(std::move(done), QVariant(false));
  }
  // A connected pipe_ implies a service_: each path that drops service_ closes the pipe first.
  // Keep that order, as the pointer is used unchecked here.
  if (tun && !service_->mayAdministerNetwork()) {
    qWarning() << "kelvra:" << kTunNeedsRights;
    return answerLater(std::move(done), std::unexpected(ui::BridgeFailure{kTunNeedsRights}));
  }
  const std::string document = outbound->toStdString();
  const bool sent = tun ? pipe_.send(service::StartTun{document}) : pipe_.send(service::StartProxy{document});
  // A failed send returns before the waiting start is touched, so that one keeps its handler and
  // timer.
  if (!sent) return answerLater(std::move(done), QVariant(false));
  // An earlier start still waiting was handed over all the same; this one replaces it.
  answerStart(QVariant(true));
  // With a run up this is 1: its own "Terminal" lowers the count to 0, and another before
  // "Started" fails the new start. With no run it is 0, and the first "Terminal" fails the start.
  terminals_before_start_ = run_started_ ? 1 : 0;
  pending_start_ = std::move(done);
  start_verdict_.start(periods_.start_verdict);
}

void ServiceBridge::stopRun(ui::BridgeAnswerHandler done) {
  if (!pipe_.send(service::StopEngine{}))
    return answerLater(std::move(done), std::unexpected(ui::BridgeFailure{kNoService}));
  answerLater(std::move(done), QVariant());
}

void ServiceBridge::ping(const QVariant& argument, ui::BridgeAnswerHandler done) {
  // A plain QString converts to a one-item list, so it has to be refused by type.
  if (!argument.canConvert<QStringList>() || argument.typeId() == QMetaType::QString)
    return answerLater(std::move(done), std::unexpected(badArgument("ping")));
  const QString joined = argument.toStringList().join(QLatin1Char('|'));
  if (!pipe_.send(service::PingOutbounds{joined.toStdString()}))
    return answerLater(std::move(done), std::unexpected(ui::BridgeFailure{kNoService}));
  answerLater(std::move(done), QVariant());
}

void ServiceBridge::setProxyPolicy(const QVariant& argument, ui::BridgeAnswerHandler done) {
  bool ok = false;
  const int mode = argument.toInt(&ok);
  // toInt also accepts text such as "3", hence the type check. The range check precedes the cast,
  // where 256 would wrap to 0.
  if (!ok || argument.typeId() == QMetaType::QString || mode < 0 || mode > 255)
    return answerLater(std::move(done), std::unexpected(badArgument("set_proxy_policy")));
  answerLater(std::move(done), QVariant(pipe_.send(service::SetProxyMode{static_cast<std::uint8_t>(mode)})));
}

}  // namespace kelvra::host
