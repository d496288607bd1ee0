/*
 * Logs a call first, then either parks its handler or answers it from the event loop. Scripted
 * answers come before the defaults.
 */
#include "tests/ui/support/recording_bridge.hpp"

#include <QTimer>

namespace kelvra::ui::test {

void RecordingBridge::call(const QString& method, const QVariant& argument, BridgeAnswerHandler done) {
  calls_.append({method, argument});
  if (held_methods_.contains(method)) {
    held_.append({method, std::move(done)});
    return;
  }
  // The answer is fixed at the time of the call, whereas a held call gets the one in force at its
  // release.
  QTimer::singleShot(0, this, [answer = answerFor(method), done = std::move(done)] { done(answer); });
}

void RecordingBridge::releaseHeld() {
  // The list is emptied first, so a handler that makes another held call adds to a fresh list and
  // not to the one being walked.
  auto held = std::exchange(held_, {});
  for (auto& [method, done] : held) done(answerFor(method));
}

QList<RecordedCall> RecordingBridge::callsOf(const QString& method) const {
  QList<RecordedCall> out;
  for (const auto& c : calls_)
    if (c.method == method) out.append(c);
  return out;
}

BridgeAnswer RecordingBridge::answerFor(const QString& method) const {
  if (const auto it = answers_.find(method); it != answers_.end()) return *it;
  static const QStringList boolean_calls{"setup", "start_tun", "start_system", "set_proxy_policy"};
  if (boolean_calls.contains(method)) return QVariant(true);
  return QVariant();
}

}  // namespace kelvra::ui::test
