// The table of locations and what each builds. Pages register their builders by path
// (a page's own .cpp does `registerPage("/market", ...)` at load time); a location
// whose page is not registered yet, or whose parameters do not decode, shows the
// error page.
#pragma once

#include "ui/foundation/api/node_list.hpp"
#include "ui/foundation/app/location.hpp"

#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelvra::ui {

struct AppScope;

// What a route hands its page.
struct RouteArgs {
  Location location;
  // "/kelvra": the decoded line (at most one of the two) and the auto flag.
  std::optional<SharedNode> sharedNode;
  std::optional<SpecialLine> specialLine;
  bool autoConnect = false;
  // "/work_order_desc": the decoded ticket object.
  std::optional<QJsonObject> ticket;
  // "/agreement" and "/privacy": the document asset.
  QString documentAsset;
};

// Builds the page, or gives nullptr when the arguments do not fit it (error page).
using PageBuilder = std::function<QWidget*(AppScope& scope, const RouteArgs& args)>;

// The 25 route paths, in table order.
const QStringList& routePaths();
bool isRoute(const QString& path);

// Installs the builder of a route's page (later registrations replace earlier ones).
void registerPage(const QString& path, PageBuilder builder);
// A helper for static registration in a page's .cpp file.
struct PageRegistration {
  PageRegistration(const QString& path, PageBuilder builder) { registerPage(path, std::move(builder)); }
};

// The "/kelvra" location of a line: type "share" or "special", the auto flag, and as
// param the base64 of the record's JSON form (the account service's keys in its order).
QString connectLocation(const SharedNode& node, bool autoConnect);
QString connectLocation(const SpecialLine& line, bool autoConnect);

// The route arguments of `location`, or none when its parameters are unusable (a type
// other than "share", "special" or "empty" on "/kelvra"; a missing or undecodable param).
std::optional<RouteArgs> routeArgs(const Location& location);

// The page of `location`: the registered page, or the error page.
QWidget* buildRoutePage(AppScope& scope, const Location& location);

// The error page, registered by the shell under this path (not a route of the table).
inline constexpr const char* kErrorPagePath = "/404";
QWidget* buildErrorPage(AppScope& scope);

}  // namespace kelvra::ui
