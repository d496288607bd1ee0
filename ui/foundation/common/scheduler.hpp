// Delayed work on the event loop, behind an interface so tests can run time by hand.
#pragma once

#include <QObject>

#include <functional>
#include <map>

namespace kelvra::ui {

class Scheduler {
 public:
  using TaskId = quint64;
  virtual ~Scheduler() = default;
  // Runs `task` once, `ms` milliseconds from now, unless cancelled first.
  virtual TaskId after(int ms, std::function<void()> task) = 0;
  virtual void cancel(TaskId id) = 0;
};

// The event loop's timers.
class TimerScheduler : public QObject, public Scheduler {
 public:
  using QObject::QObject;
  TaskId after(int ms, std::function<void()> task) override;
  void cancel(TaskId id) override;

 private:
  TaskId next_ = 1;
  std::map<TaskId, QObject*> timers_;
};

// A clock that moves only when told: advance() runs every task that falls due, in order.
class ManualScheduler : public Scheduler {
 public:
  TaskId after(int ms, std::function<void()> task) override;
  void cancel(TaskId id) override;
  void advance(int ms);
  qint64 now() const { return now_; }
  std::size_t pending() const { return tasks_.size(); }

 private:
  struct Task {
    qint64 due;
    std::function<void()> run;
  };
  TaskId next_ = 1;
  qint64 now_ = 0;
  std::map<TaskId, Task> tasks_;
};

}  // namespace kelvra::ui
