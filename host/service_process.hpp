// One kelvra_service child: started with its two documents on standard input (never
// in its arguments, which every user can read in /proc), its socket path and the
// user's uid in its environment; stopped with SIGTERM, then SIGKILL after a bounded
// wait.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>

namespace kelvra::host {

// The standard input the service reads its documents from: the environment
// document (base64, one line) and, after a line feed, the configuration document.
// Fails when the environment document would not stay on its line.
std::expected<QByteArray, QString> serviceStandardInput(const QString& environment, const QString& configuration);

class ServiceProcess : public QObject {
  Q_OBJECT
 public:
  explicit ServiceProcess(QObject* parent = nullptr);
  ~ServiceProcess() override;

  // Starts the service serving `pipe_path` for root and this user only. started()
  // or exited() follows.
  void start(const QByteArray& standard_input, const QString& pipe_path);
  // SIGTERM; `done` runs once the service has ended (SIGKILL after `limit`).
  void stop(std::chrono::milliseconds limit, std::function<void()> done);
  // The same, waiting here (when the program quits).
  void stopAndWait(std::chrono::milliseconds limit);

  bool running() const { return process_.state() != QProcess::NotRunning; }
  qint64 processId() const { return process_.processId(); }
  // Whether the running service holds CAP_NET_ADMIN (TUN mode needs it).
  bool mayAdministerNetwork() const;

 signals:
  void started();
  void exited();

 private:
  QProcess process_;
  QByteArray standard_input_;
};

}  // namespace kelvra::host
