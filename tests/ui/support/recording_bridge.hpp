// A HostBridge for interface tests: records every call (method and argument) and answers
// each with a scripted value (per method; true for the boolean calls, null otherwise),
// later on the event loop, as the real host does. Events are injected with emitEvent.
#pragma once

#include "ui/foundation/bridge/host_bridge.hpp"

#include <QHash>
#include <QList>
#include <QSet>

namespace kelvra::ui::test {

struct RecordedCall {
  QString method;
  QVariant argument;
};

class RecordingBridge : public HostBridge {
  Q_OBJECT
 public:
  using HostBridge::HostBridge;

  void call(const QString& method, const QVariant& argument, BridgeAnswerHandler done) override;

  // The answer every later call of `method` gets.
  void answer(const QString& method, BridgeAnswer answer) { answers_.insert(method, std::move(answer)); }
  // Calls of `method` are held until releaseHeld() (to test overlapping calls).
  void holdAnswers(const QString& method, bool hold) {
    if (hold) held_methods_.insert(method);
    else held_methods_.remove(method);
  }
  void releaseHeld();

  void emitEvent(const QString& text) { emit eventText(text); }

  const QList<RecordedCall>& calls() const { return calls_; }
  QList<RecordedCall> callsOf(const QString& method) const;
  void clearCalls() { calls_.clear(); }

 private:
  BridgeAnswer answerFor(const QString& method) const;

  QList<RecordedCall> calls_;
  QHash<QString, BridgeAnswer> answers_;
  QSet<QString> held_methods_;
  QList<std::pair<QString, BridgeAnswerHandler>> held_;
};

}  // namespace kelvra::ui::test
