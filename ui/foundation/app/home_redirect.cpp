/*
 * Maps "/home" to the running line's page by the prefix of its tag, with the desktop home as the
 * fallback.
 */
#include "ui/foundation/app/home_redirect.hpp"

#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/state/lines_state.hpp"

namespace kelvra::ui {
namespace {

const QString kDesktopHome = QStringLiteral("/desktop_home");

}  // namespace

std::optional<QString> redirectHome(const Location& location, const ConnectionFacts& connection,
                                    const LinesState& lines) {
  if (location.path != QLatin1String("/home")) return std::nullopt;
  if (!connection.connected) return kDesktopHome;
  const QString& tag = connection.lineTag;
  // An "s_" tag with no matching node falls through to the "p_" test, fails it and ends at the
  // desktop home.
  if (tag.startsWith(QLatin1String("s_")))
    if (const auto node = lines.findSharedNode(tag)) return connectLocation(*node, false);
  if (!tag.startsWith(QLatin1String("p_"))) return kDesktopHome;
  if (const auto line = lines.findSpecialLine(tag)) return connectLocation(*line, false);
  return kDesktopHome;
}

}  // namespace kelvra::ui
