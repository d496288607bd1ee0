// A local HTTPS peer on 127.0.0.1 that answers the way a hostile or broken server does:
// a fixed answer on a connection kept open, a body that never ends, a body that trickles
// in a byte at a time. It asks for (but does not require) a client certificate and
// remembers whether one was presented.
#pragma once

#include <QFile>
#include <QPointer>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>

#include "tests/support/test_pki.hpp"

namespace kelvra::ui::test {

class HostilePeer : public QObject {
 public:
  enum class Mode {
    Fixed,    // the head and `body` at once, the connection kept open for the next request
    Endless,  // a 200 head without a length, then 64 KiB every few milliseconds, for good
    Trickle,  // a head announcing `body`, then one byte of it every 100 ms
  };

  HostilePeer(const std::filesystem::path& cert, const std::filesystem::path& key) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(QString::fromStdString(cert.string())).value(0));
    QFile keyFile(QString::fromStdString(key.string()));
    keyFile.open(QIODevice::ReadOnly);
    const QByteArray pem = keyFile.readAll();
    tls.setPrivateKey(QSslKey(pem, QSsl::Ec));
    if (tls.privateKey().isNull()) tls.setPrivateKey(QSslKey(pem, QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::QueryPeer);
    server_.setSslConfiguration(tls);
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) accept(socket);
    });
  }

  quint16 port() const { return server_.serverPort(); }
  QString host() const { return QStringLiteral("https://127.0.0.1:%1").arg(port()); }
  QUrl url(const QString& path) const { return QUrl(host() + path); }

  Mode mode = Mode::Fixed;
  QByteArray body;
  int connections = 0;
  int requests = 0;
  bool sawClientCertificate = false;
  qint64 bytesSent = 0;

 private:
  void accept(QSslSocket* socket) {
    ++connections;
    connect(socket, &QSslSocket::encrypted, socket, [this, socket] {
      if (!socket->peerCertificate().isNull()) sawClientCertificate = true;
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      for (;;) {
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        qsizetype length = 0;
        for (const QByteArray& line : buffer->left(end).split('\n'))
          if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (buffer->size() < end + 4 + length) return;
        buffer->remove(0, end + 4 + length);
        ++requests;
        answer(socket);
      }
    });
  }

  void answer(QSslSocket* socket) {
    switch (mode) {
      case Mode::Fixed:
        send(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\nConnection: keep-alive\r\n\r\n" + body);
        return;
      case Mode::Endless: {
        send(socket, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket] {
          if (socket->bytesToWrite() < 1024 * 1024) send(socket, QByteArray(64 * 1024, 'x'));
        });
        timer->start(2);
        return;
      }
      case Mode::Trickle: {
        send(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        auto* timer = new QTimer(socket);
        auto next = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, next, timer] {
          if (*next >= body.size()) return timer->stop();
          send(socket, body.mid((*next)++, 1));
        });
        timer->start(100);
        return;
      }
    }
  }

  void send(QSslSocket* socket, const QByteArray& bytes) {
    bytesSent += bytes.size();
    socket->write(bytes);
  }

  QSslServer server_;
};

}  // namespace kelvra::ui::test
