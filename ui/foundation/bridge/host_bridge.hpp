// The interface's only road to the service: a method channel to the window host and the
// host's event texts. The interface never talks to kelvra_service itself.
//
// A call names a method ("setup", "start_tun", "start_system", "stop", "ping",
// "set_proxy_policy", "did", "extra", "echeck"), carries at most one argument (a map, a
// list, an integer or nothing) and gets one answer later, on the interface's event loop.
// The host answers every call exactly once; calls may overlap. The typed operations in
// bridge_calls.hpp map answers as their callers need them.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <expected>
#include <functional>

namespace kelvra::ui {

// Why a call failed on the channel: the host lacks the method or reports an error.
struct BridgeFailure {
  QString message;
};

// The host's answer to one call: a value (null, boolean, integer, text, list or map of
// texts) or a failure of the call itself.
using BridgeAnswer = std::expected<QVariant, BridgeFailure>;
using BridgeAnswerHandler = std::function<void(BridgeAnswer)>;

class HostBridge : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~HostBridge() override = default;

  // Starts one call. `argument` is an invalid QVariant for calls without an argument.
  // `done` runs once, later, on the event loop of this object's thread (never inside call()).
  virtual void call(const QString& method, const QVariant& argument, BridgeAnswerHandler done) = 0;

 signals:
  // One event text of the service (or the host's own "Alived" text), in order.
  void eventText(const QString& text);
};

}  // namespace kelvra::ui
