// SIGTERM, SIGHUP and SIGINT turned into a Qt signal on the event loop, so that the
// program quits the ordinary way and stops its service (taking the service's adapter and
// routes with it) instead of ending at once and leaving the service behind. A second
// signal of the same kind while the first is being handled still ends the program.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace kelvra::host {

class ShutdownSignals : public QObject {
  Q_OBJECT
 public:
  // Catches the three signals from now on; one object at a time.
  explicit ShutdownSignals(QObject* parent = nullptr);
  // Gives the three signals their default action back.
  ~ShutdownSignals() override;

  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

 signals:
  void received(int signal_number);

 private:
  void readPending();

  int sockets_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kelvra::host
