#include "ui/foundation/app/home_redirect.hpp"

#include "ui/foundation/common/base64_utf8.hpp"
#include "ui/foundation/state/lines_state.hpp"

#include <QJsonDocument>

namespace kelvra::ui {
namespace {

const QString kDesktopHome = QStringLiteral("/desktop_home");

QString connectPage(const QString& type, const QJsonObject& json) {
  const QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
  return Location::build(QStringLiteral("/kelvra"),
                         {{QStringLiteral("type"), type}, {QStringLiteral("auto"), QStringLiteral("false")},
                          {QStringLiteral("param"), base64Utf8(text)}});
}

}  // namespace

std::optional<QString> redirectHome(const Location& location, const ConnectionFacts& connection,
                                    const LinesState& lines) {
  if (location.path != QLatin1String("/home")) return std::nullopt;
  if (!connection.connected) return kDesktopHome;
  const QString& tag = connection.lineTag;
  if (tag.startsWith(QLatin1String("s_")))
    if (const auto node = lines.findSharedNode(tag)) return connectPage(QStringLiteral("share"), node->toJson());
  if (!tag.startsWith(QLatin1String("p_"))) return kDesktopHome;
  if (const auto line = lines.findSpecialLine(tag)) return connectPage(QStringLiteral("special"), line->toJson());
  return kDesktopHome;
}

}  // namespace kelvra::ui
