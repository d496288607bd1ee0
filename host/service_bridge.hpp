// The real HostBridge of the desktop program: it runs kelvra_service as its child and
// speaks the service's framed messages over the service's local socket.
//
//   "setup"            {"env", "config"}: stops a running service (bounded wait), starts a
//                      new one with the two documents on standard input and answers true
//                      once it accepts on its socket; false when it exits or does not
//                      accept in time. A newer "setup" answers an unfinished one false.
//   "start_tun"        {"outbound"}: StartTun. Answered once the service has decided:
//                      true on its "Started", a failure with the service's reason on
//                      its "StartFailed:<why>" or on a "Terminal" of the new run before
//                      "Started" (so the interface shows its start-failed message), true
//                      when none of these came within `start_verdict` (the
//                      interface's own time-out then judges), false when the service
//                      went away. Without CAP_NET_ADMIN in the service the call fails
//                      with a message that says how to grant it, and nothing is sent.
//   "start_system"     {"outbound"}: StartProxy, answered the same way.
//   "stop"             StopEngine; a null answer once handed over.
//   "ping"             list of texts: one PingOutbounds with the texts joined by "|".
//   "set_proxy_policy" integer 0-255: SetProxyMode; true once handed over.
//   "did", "extra", "echeck": see device_identity.hpp.
// Calls that find no service answer false (the boolean calls) or fail ("stop", "ping").
// A start that finds the service gone (it died outside a run) answers false and starts
// the service again with the last "setup" documents, so the next start can succeed.
// A "setup" during a run ends the run for the interface first ("Terminal|"), as the
// service it replaces would have.
// Every event text of the service is forwarded unchanged and in order. The host sends
// no "Alived" of its own: a service never outlives the program that started it, so the
// interface always sees a run's "Started" itself. When the service dies during a run,
// the host reports "Terminal|" so the interface does not keep showing a connection.
// Destroying the bridge (quitting the program) stops the service.
#pragma once

#include "host/pipe_client.hpp"
#include "host/service_process.hpp"
#include "ui/foundation/bridge/host_bridge.hpp"

#include <QTimer>

#include <chrono>
#include <memory>

namespace kelvra::host {

struct ServiceBridgePeriods {
  std::chrono::milliseconds accept_limit{10000};  // from start until the socket accepts
  std::chrono::milliseconds connect_retry{50};
  std::chrono::milliseconds stop_limit{5000};  // SIGTERM to SIGKILL
  // From a start handed over until the service's verdict; below the interface's 6 s.
  std::chrono::milliseconds start_verdict{5000};
};

class ServiceBridge : public ui::HostBridge {
  Q_OBJECT
 public:
  explicit ServiceBridge(ServiceBridgePeriods periods = {}, QObject* parent = nullptr);
  ~ServiceBridge() override;

  void call(const QString& method, const QVariant& argument, ui::BridgeAnswerHandler done) override;

  // Stops the service and waits for it (bounded). Safe to call more than once.
  void shutdown();

  // The running service's process id, or 0.
  qint64 servicePid() const;

 private:
  void setup(const QVariant& argument, ui::BridgeAnswerHandler done);
  void launch(const QByteArray& standard_input, const QString& pipe_path);
  void relaunchIfGone();
  void connectToService();
  void finishSetup(bool accepted);
  void onServiceExited();
  void onServiceEvent(const QString& text);

  void startRun(bool tun, const QVariant& argument, ui::BridgeAnswerHandler done);
  void stopRun(ui::BridgeAnswerHandler done);
  void ping(const QVariant& argument, ui::BridgeAnswerHandler done);
  void setProxyPolicy(const QVariant& argument, ui::BridgeAnswerHandler done);
  void answerLater(ui::BridgeAnswerHandler done, ui::BridgeAnswer answer);
  void answerStart(ui::BridgeAnswer answer);
  void endRunForInterface();

  ServiceBridgePeriods periods_;
  std::unique_ptr<ServiceProcess> service_;
  PipeClient pipe_;
  QString pipe_path_;
  QByteArray last_input_;  // the last "setup" documents, for starting a dead service again
  ui::BridgeAnswerHandler pending_setup_;
  ui::BridgeAnswerHandler pending_start_;  // a start handed over, waiting for the verdict
  int terminals_before_start_ = 0;         // the replaced run's "Terminal" still to come
  QTimer start_verdict_;
  QTimer connect_retry_;
  QTimer accept_deadline_;
  quint64 generation_ = 0;
  bool run_started_ = false;
};

}  // namespace kelvra::host
