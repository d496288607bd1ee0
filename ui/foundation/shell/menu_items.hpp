// The side menu's entries for an account, and which of them the current location lights.
#pragma once

#include "ui/foundation/api/account_records.hpp"
#include "ui/foundation/common/localized_text.hpp"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kelvra::ui {

struct AppScope;

struct SubMenuItem {
  QString route;
  QString icon;  // asset name
  const LocalText* title;
  // Run instead of opening the route (account cancellation).
  std::function<void(AppScope&, QWidget*)> action;
};

struct MenuItem {
  QString route;  // empty for a group
  QString icon;
  std::vector<SubMenuItem> subItems;
  const LocalText* title;
  bool isGroup() const { return route.isEmpty(); }
};

std::vector<MenuItem> buildMenuItems(const std::optional<UserProfile>& profile);

// The location the menu lights: the shell's route label, or the router's location when
// the label is none or empty.
QString highlightedLocation(const std::optional<QString>& routeLabel, const QString& routerLocation);
bool isItemHighlighted(const QString& route, const QString& location);
// A group starts expanded when the location lights one of its sub-entries.
bool isGroupExpanded(const MenuItem& group, const QString& location);

}  // namespace kelvra::ui
