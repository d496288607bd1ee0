/*
 * Gives tests a blocking port probe, an encrypted environment document and a tiny web server. The
 * probe uses plain sockets and needs no event loop. The web server answers from Qt signals, so a
 * test that waits for its reply must keep the event loop running.
 */
#include "tests/ui/support/local_peers.hpp"

#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvra::ui::test {

bool portOpen(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Without a socket the port counts as closed, the same answer as for a refused connection.
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return open;
}

QString testEnvironmentDocument(const QString& root, const BodyCipherKey& key) {
  SurfaceEnv env;
  env.host = "https://127.0.0.1:9";
  env.rpath = root;
  env.token = "0123456789abcdef";
  env.user = {7, 1000000, 0};
  env.device_info = "{\"did\":\"d\",\"host\":\"h|0\",\"version\":\"1\",\"app_version\":\"1\",\"platform\":\"linux\"}";
  return *encryptedSurfaceEnv(env, key);
}

LocalPage::LocalPage() {
  // With no port given the system picks a free one, which port() reports.
  server_.listen(QHostAddress::LocalHost);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        if (!socket->readAll().contains("\r\n\r\n")) return;
        // Content-Length must equal the body's size: "kelvra-page" is 11 bytes. The disconnect
        // that follows first lets the written bytes go out.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nkelvra-page");
        socket->disconnectFromHost();
      });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

}  // namespace kelvra::ui::test
