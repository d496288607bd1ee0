// The test interface with the connection and proxy settings states in its scope, and
// the node list of the test account service's demo account.
#pragma once

#include "tests/support/account_server.hpp"
#include "tests/support/demo_account.hpp"
#include "tests/ui/support/test_app.hpp"
#include "ui/foundation/api/node_list.hpp"
#include "ui/foundation/app/location.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"

#include <QCoreApplication>
#include <QTest>

namespace kelvra::ui::test {

// Wires a real connection state to the test app's bridge and states. The callbacks and the scope
// hold pointers into this object, so it must stay where it was built and outlive every use of the
// scope.
struct ConnectionApp {
  // `resumeEvents`: let host events through at once (as a home page set up earlier would).
  explicit ConnectionApp(ConnectionPeriods periods = {}, bool resumeEvents = true)
      : connection(
            app.bridge,
            [this](const QString& tag, qint64 delay) { app.lines.setLineDelay(tag, static_cast<int>(delay)); },
            [this](qint64 flow, qint64 pflow) {
              // Applied first, so the connection gets the remaining traffic after the sync, not
              // before it.
              app.account.applyTrafficSync(flow, pflow);
              return app.account.remainingTraffic();
            },
            periods) {
    app.scope.connectionState = &connection;
    app.scope.proxySettings = &proxy;
    app.scope.connection = [this] {
      const auto& line = connection.currentLine();
      // The tag stays empty while there is no current line.
      return ConnectionFacts{connection.status() == KelvraStatus::Connected, line ? line->tag : QString()};
    };
    if (resumeEvents) connection.resumeHostEvents();
  }

  Router& router() { return app.window->router(); }
  void open(const QString& location) {
    router().open(location);
    settle();
  }
  // Several rounds, because handling one event can post another. It does not advance the test
  // clock, so delays counted there still need clock.advance().
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  template <class T>
  T* find(const QString& name) const {
    // Searches the whole window and gives null if no widget has both the type and the name.
    return app.window->findChild<T*>(name);
  }

  // The order matters: connection is built last, from app's bridge, and destroyed first.
  TestApp app;
  ProxySettingsState proxy;
  ConnectionState connection;
};

// The demo account's node list with `lines` shared lines (groups "standard" and
// "premium" alternate) and, for roles 2 to 4, its special line.
inline NodeList demoNodeList(int lines = 3, std::int64_t role = 3) {
  kelvra::test::DemoAccountOptions options;
  // Drops the default links, so the list has exactly `lines` of them. Ports count up from 8388:
  // three lines use 8388 to 8390.
  options.ss_links.clear();
  for (int i = 0; i < lines; ++i)
    options.ss_links.push_back("ss://YWVzLTI1Ni1nY206ZGVtby1wYXNzd29yZA@127.0.0.1:" + std::to_string(8388 + i));
  options.role = role;
  kelvra::test::DemoAccount demo(options);
  const auto answer = demo.answer("POST", "/api_v2/node_list", nlohmann::json::object());
  NodeList list;
  // A missing answer or unreadable data gives an empty list instead of a failure, so a test should
  // check its size.
  if (!answer) return list;
  if (auto read = NodeList::read(answer->envelope["data"])) list = std::move(*read);
  return list;
}

// The id shapes the name and the port: id 4 is "Tokyo 4" on port 9004.
inline SharedNode sharedNode(qint64 id, QStringList features = {}) {
  SharedNode node;
  node.id = id;
  node.nodeName = QStringLiteral("Tokyo %1").arg(id);
  node.country = QStringLiteral("jp");
  node.nodetype = QStringLiteral("standard");
  node.link = QStringLiteral("ss://YWVzLTI1Ni1nY206cHc@127.0.0.1:%1").arg(9000 + id);
  node.bandwidth = 20480;
  node.feature = std::move(features);
  return node;
}

// `remain` is in days. The link is the same for every id.
inline SpecialLine specialLine(qint64 id, qint64 remain, qint64 status = 1) {
  SpecialLine line;
  line.id = id;
  line.packageName = QStringLiteral("Static SG");
  line.country = QStringLiteral("sg");
  line.addr = QStringLiteral("203.0.113.7");
  line.bandwidth = 204800;
  line.link = QStringLiteral("ss://YWVzLTI1Ni1nY206cHc@127.0.0.1:9500");
  line.remain = remain;
  line.status = status;
  return line;
}

}  // namespace kelvra::ui::test
