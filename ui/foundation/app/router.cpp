/*
 * Keeps two stacks in step, the page widgets held by QStackedWidget and the location texts in
 * locations_, so that the last entry of each stands for the same page. Opening, pushing or
 * replacing settles the redirect first, then records the location, builds its page and shows it,
 * and emits locationChanged last. Listeners therefore find the new page already current.
 */
#include "ui/foundation/app/router.hpp"

#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"

namespace kelvra::ui {

Router::Router(AppScope& scope, QWidget* parent) : QStackedWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("router"));
  setAccessibleName(QStringLiteral("router"));
}

QString Router::resolve(const QString& location) const {
  const auto redirected = redirectHome(Location::parse(location), scope_.connection(), scope_.lines);
  return redirected.value_or(location);
}

QWidget* Router::build(const QString& location) { return buildRoutePage(scope_, Location::parse(location)); }

// Needs at least one page. removeWidget does not delete the widget, and deleteLater puts its
// deletion off to the event loop, so a page can navigate away from within its own handler.
void Router::removeTop() {
  QWidget* top = widget(count() - 1);
  removeWidget(top);
  top->deleteLater();
  locations_.removeLast();
}

void Router::open(const QString& location) {
  const QString target = resolve(location);
  if (scope_.dialogs)
    while (scope_.dialogs->closeTop()) {
    }
  while (count() > 0) removeTop();
  // The page is built once the stack is empty, so it sees the new current location.
  locations_.append(target);
  QWidget* page = build(target);
  addWidget(page);
  setCurrentWidget(page);
  emit locationChanged(target);
}

void Router::push(const QString& location) {
  const QString target = resolve(location);
  locations_.append(target);
  QWidget* page = build(target);
  addWidget(page);
  setCurrentWidget(page);
  emit locationChanged(target);
}

bool Router::pop() {
  // A closed dialog uses up the whole pop: page and location stay, and no locationChanged follows.
  if (scope_.dialogs && scope_.dialogs->closeTop()) return true;
  if (count() <= 1) return false;
  removeTop();
  setCurrentIndex(count() - 1);
  emit locationChanged(currentLocation());
  return true;
}

void Router::replace(const QString& location) {
  // removeTop needs a page to remove, so an empty stack takes the open path.
  if (count() == 0) return open(location);
  const QString target = resolve(location);
  removeTop();
  locations_.append(target);
  QWidget* page = build(target);
  addWidget(page);
  setCurrentWidget(page);
  emit locationChanged(target);
}

void Router::popToFirst() {
  if (scope_.dialogs)
    while (scope_.dialogs->closeTop()) {
    }
  while (count() > 1) removeTop();
  setCurrentIndex(count() - 1);
}

QString Router::currentLocation() const { return locations_.isEmpty() ? QString() : locations_.last(); }

QString Router::currentPath() const { return Location::parse(currentLocation()).path; }

void Router::back() {
  if (back_interceptor_ && back_interceptor_()) return;
  pop();
}

}  // namespace kelvra::ui
