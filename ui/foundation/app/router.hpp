// The router: a stack of pages keyed by location text. open replaces the stack, push
// adds on top, pop closes the top dialog or page, replace swaps the top page. Before
// every navigation the "/home" redirect runs. A page leaving the stack is destroyed
// with its state and timers. Pages are built without transition.
#pragma once

#include <QStackedWidget>
#include <QStringList>

#include <functional>

namespace kelvra::ui {

struct AppScope;

class Router : public QStackedWidget {
  Q_OBJECT
 public:
  static constexpr char kInitialLocation[] = "/splash";

  explicit Router(AppScope& scope, QWidget* parent = nullptr);

  void open(const QString& location);
  void push(const QString& location);
  // Closes the top dialog if one is open, else the top page; false when neither.
  bool pop();
  void replace(const QString& location);
  // Pops pages while more than one is on the stack (dialogs first).
  void popToFirst();
  bool canPop() const { return count() > 1; }

  // The location of the top page (after redirects).
  QString currentLocation() const;
  QString currentPath() const;
  const QStringList& locations() const { return locations_; }

  // The back key (Esc, Alt+Left): asks the interceptor first (true = handled), then pops.
  void back();
  void setBackInterceptor(std::function<bool()> interceptor) { back_interceptor_ = std::move(interceptor); }

 signals:
  void locationChanged(const QString& location);

 private:
  QString resolve(const QString& location) const;
  QWidget* build(const QString& location);
  void removeTop();

  AppScope& scope_;
  QStringList locations_;
  std::function<bool()> back_interceptor_;
};

}  // namespace kelvra::ui
