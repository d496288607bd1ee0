// The host's end of the service's local socket: sends AppMsg frames and hands every
// Event text that comes back, in order. Frames are the service's own codec
// (service/app_msg.hpp). Runs on the Qt event loop.
#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QString>

#include "service/app_msg.hpp"

namespace kelvra::host {

class PipeClient : public QObject {
  Q_OBJECT
 public:
  explicit PipeClient(QObject* parent = nullptr);
  ~PipeClient() override;

  // Starts a connection attempt; connected() or failed() follows.
  void connectTo(const QString& path);
  void close();
  bool isConnected() const { return socket_.state() == QLocalSocket::ConnectedState; }

  // Queues one message for the service. False when it could not be handed over (not
  // connected, or a text that is not UTF-8).
  bool send(const service::AppMsg& message);

 signals:
  void connected();
  // A connection attempt failed, or an open connection ended.
  void failed();
  void disconnected();
  void eventText(const QString& text);

 private:
  void readFrames();
  void dropConnection(const char* reason);

  QByteArray pending_;
  QLocalSocket socket_;
};

}  // namespace kelvra::host
