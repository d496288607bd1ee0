// Small loopback peers for the interface's real-service tests.
#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>

#include "ui/foundation/config/surface_env.hpp"

namespace kelvra::ui::test {

// Whether something accepts TCP connections on 127.0.0.1:`port`.
bool portOpen(quint16 port);

// The environment document a real service is set up with: a demo user whose root folder
// is `root`, encrypted under `key`.
QString testEnvironmentDocument(const QString& root, const BodyCipherKey& key);

// A one-page web server on loopback ("kelvra-page"), served by the test's event loop.
class LocalPage : public QObject {
 public:
  LocalPage();
  quint16 port() const { return server_.serverPort(); }

 private:
  QTcpServer server_;
};

}  // namespace kelvra::ui::test
