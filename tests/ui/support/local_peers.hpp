// Small loopback peers for the interface's real-service tests.
#pragma once

#include <QObject>
#include <QTcpServer>

namespace kelvra::ui::test {

// Whether something accepts TCP connections on 127.0.0.1:`port`.
bool portOpen(quint16 port);

// A one-page web server on loopback ("kelvra-page"), served by the test's event loop.
class LocalPage : public QObject {
 public:
  LocalPage();
  quint16 port() const { return server_.serverPort(); }

 private:
  QTcpServer server_;
};

}  // namespace kelvra::ui::test
