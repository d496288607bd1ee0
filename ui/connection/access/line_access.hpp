// The line access checks: before the connect page opens for a line, decide from the
// account or from the special line whether it may be used now, and when not, show the
// dialog that says why and the way on. Used by the lines page and both home pages.
#pragma once

#include "ui/foundation/api/account_records.hpp"
#include "ui/foundation/api/node_list.hpp"

#include <QString>

#include <optional>

class QWidget;

namespace kelvra::ui {

struct AppScope;

enum class AccessDialog {
  LineRepairing,
  LineExpired,
  MonthTrafficUsed,
  VipExpired,
  TrafficUsed,
  VipExpiredShare,
};

// The dialog a check opens, or none when the line may be used.
std::optional<AccessDialog> specialLineDenial(const SpecialLine& line);
std::optional<AccessDialog> sharedLineDenial(const std::optional<UserProfile>& profile);

// The dialog's object name ("lineExpiredDialog", ...).
QString accessDialogName(AccessDialog dialog);

// Opens the dialog over the window of `page`; its "Buy Now" and "Go Share" navigate
// through the scope's router once the dialog is closed.
void openAccessDialog(AppScope& scope, QWidget* page, AccessDialog dialog);

// True when the line may be used; otherwise opens its dialog and answers false.
bool checkSpecialLine(AppScope& scope, QWidget* page, const SpecialLine& line);
bool checkSharedLine(AppScope& scope, QWidget* page);

// The check, then (while `page` is still shown) the connect page for the line.
void connectSharedNode(AppScope& scope, QWidget* page, const SharedNode& node);
void connectSpecialLine(AppScope& scope, QWidget* page, const SpecialLine& line);

}  // namespace kelvra::ui
