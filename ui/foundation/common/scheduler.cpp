/*
 * Runs delayed tasks, either on QTimer or on a clock moved by hand. In both, a task's entry is
 * removed before it runs, so cancelling its own id from inside does nothing.
 */
#include "ui/foundation/common/scheduler.hpp"

#include <QTimer>

namespace kelvra::ui {

Scheduler::TaskId TimerScheduler::after(int ms, std::function<void()> task) {
  const TaskId id = next_++;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this, id, timer, task = std::move(task)] {
    timers_.erase(id);
    timer->deleteLater();
    task();
  });
  timers_[id] = timer;
  timer->start(ms);
  return id;
}

void TimerScheduler::cancel(TaskId id) {
  if (const auto it = timers_.find(id); it != timers_.end()) {
    it->second->deleteLater();
    // deleteLater waits for the event loop, so the stop is what keeps the task from firing
    // meanwhile.
    static_cast<QTimer*>(it->second)->stop();
    timers_.erase(it);
  }
}

Scheduler::TaskId ManualScheduler::after(int ms, std::function<void()> task) {
  const TaskId id = next_++;
  tasks_[id] = {now_ + ms, std::move(task)};
  return id;
}

void ManualScheduler::cancel(TaskId id) { tasks_.erase(id); }

void ManualScheduler::advance(int ms) {
  const qint64 until = now_ + ms;
  for (;;) {
    auto due = tasks_.end();
    // Finds the earliest due task; on equal times the strict comparison keeps the one scheduled
    // first.
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
      if (it->second.due <= until && (due == tasks_.end() || it->second.due < due->second.due)) due = it;
    if (due == tasks_.end()) break;
    // The clock stands at the task's due time while it runs: in advance(100) from 0, a task due at
    // 30 that calls after(50) gets 80 and still runs in this call.
    now_ = due->second.due;
    auto run = std::move(due->second.run);
    tasks_.erase(due);
    run();
  }
  now_ = until;
}

}  // namespace kelvra::ui
