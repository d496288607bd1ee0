/*
 * Connects locations with pages in both directions. One side packs a line into a "/kelvra"
 * location as base64 of its JSON; the other unpacks a location's parameters into RouteArgs and
 * gives them to the builder registered for the path. A location whose parameters cannot be read,
 * or whose path has no working builder, ends at the error page. The builder table is shared state,
 * filled through registerPage before pages are built.
 */
#include "ui/foundation/app/route_table.hpp"

#include "ui/foundation/api/json_text.hpp"
#include "ui/foundation/common/base64_utf8.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QHash>
#include <QJsonDocument>
#include <QLabel>

namespace kelvra::ui {
namespace {

// Created on first use, so a page can be registered even during static initialisation.
QHash<QString, PageBuilder>& builders() {
  static QHash<QString, PageBuilder> table;
  return table;
}

// Gives none for a missing parameter, bad base64, malformed JSON or JSON that is not an object,
// such as an array; the caller does not learn which.
std::optional<QJsonObject> decodeJsonParam(const std::optional<QString>& param) {
  if (!param) return std::nullopt;
  const auto text = decodeBase64Utf8(*param);
  if (!text) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

// The line of a "/kelvra" parameter, read by the record's own reader.
template <class Record>
std::optional<Record> decodeLineParam(const std::optional<QString>& param) {
  if (!param) return std::nullopt;
  const auto text = decodeBase64Utf8(*param);
  if (!text) return std::nullopt;
  const auto json = parseJsonText(text->toStdString());
  if (!json) return std::nullopt;
  // The record's rules apply here too, so JSON that parses but lacks a required field also gives
  // none.
  auto record = Record::read(*json);
  if (!record) return std::nullopt;
  return std::move(*record);
}

QString connectLocation(const QString& type, const nlohmann::ordered_json& json, bool autoConnect) {
  // Compact output. The replace handler puts U+FFFD in place of invalid UTF-8, where the default
  // handler would throw.
  const std::string text = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // Base64 may contain "+", "/" and "=", which build escapes: "a+b=" travels as "a%2Bb%3D".
  return Location::build(QStringLiteral("/kelvra"),
                         {{QStringLiteral("type"), type},
                          {QStringLiteral("auto"), autoConnect ? QStringLiteral("true") : QStringLiteral("false")},
                          {QStringLiteral("param"), base64Utf8(QString::fromStdString(text))}});
}

}  // namespace

// The type word must match the one routeArgs compares with, since it selects the record reader on
// the way back.
QString connectLocation(const SharedNode& node, bool autoConnect) {
  return connectLocation(QStringLiteral("share"), node.toJson(), autoConnect);
}

QString connectLocation(const SpecialLine& line, bool autoConnect) {
  return connectLocation(QStringLiteral("special"), line.toJson(), autoConnect);
}

const QStringList& routePaths() {
  // Kept apart from the builder table: a path listed here counts as a route even when no page is
  // registered for it, and then shows the error page.
  static const QStringList paths{"/splash",
                                 "/login",
                                 "/regist",
                                 "/desktop_home",
                                 "/phone_home",
                                 "/lines_page",
                                 "/kelvra",
                                 "/settings",
                                 "/my_special_line",
                                 "/work_order_list",
                                 "/work_order_create",
                                 "/work_order_desc",
                                 "/market",
                                 "/profit_record_page",
                                 "/coupon_page",
                                 "/invite_friend_page",
                                 "/agent",
                                 "/user_bind_account",
                                 "/user_change_email",
                                 "/user_change_name",
                                 "/user_change_pw",
                                 "/common_issue_page",
                                 "/about_us_page",
                                 "/agreement",
                                 "/privacy"};
  return paths;
}

bool isRoute(const QString& path) { return routePaths().contains(path); }

// Registering a path again replaces its earlier builder.
void registerPage(const QString& path, PageBuilder builder) { builders().insert(path, std::move(builder)); }

// None means the location cannot be shown as asked, while a path without special parameters passes
// with just its location.
std::optional<RouteArgs> routeArgs(const Location& location) {
  RouteArgs args{location};
  if (location.path == QLatin1String("/kelvra")) {
    const QString type = location.value(QStringLiteral("type")).value_or(QString());
    // Returns before the check below, which would reject a location without a line.
    if (type == QLatin1String("empty")) return args;
    // Only the exact text "true" switches this on; a missing value, "True" or "1" leaves it off.
    args.autoConnect = location.value(QStringLiteral("auto")) == QStringLiteral("true");
    const auto param = location.value(QStringLiteral("param"));
    if (type == QLatin1String("share")) args.sharedNode = decodeLineParam<SharedNode>(param);
    else if (type == QLatin1String("special")) args.specialLine = decodeLineParam<SpecialLine>(param);
    // Catches an unknown type as well as a missing or unreadable line.
    if (!args.sharedNode && !args.specialLine) return std::nullopt;
    return args;
  }
  if (location.path == QLatin1String("/work_order_desc")) {
    args.ticket = decodeJsonParam(location.value(QStringLiteral("param")));
    if (!args.ticket) return std::nullopt;
    return args;
  }
  if (location.path == QLatin1String("/agreement")) args.documentAsset = QStringLiteral("assets/doc/agreement.md");
  if (location.path == QLatin1String("/privacy")) args.documentAsset = QStringLiteral("assets/doc/privacy.md");
  return args;
}

QWidget* buildRoutePage(AppScope& scope, const Location& location) {
  const auto args = routeArgs(location);
  const auto builder = builders().find(location.path);
  // Both conditions are needed: a registered page is not built with unreadable arguments. A
  // builder that returns null also falls through to the error page.
  if (args && builder != builders().end())
    if (QWidget* page = (*builder)(scope, *args)) return page;
  return buildErrorPage(scope);
}

QWidget* buildErrorPage(AppScope& scope) {
  // Looked up directly rather than through buildRoutePage, which would call back into this
  // function without end if the error page's builder failed.
  const auto builder = builders().find(QString::fromLatin1(kErrorPagePath));
  if (builder != builders().end())
    if (QWidget* page = (*builder)(scope, RouteArgs{Location::parse(QString::fromLatin1(kErrorPagePath))})) return page;
  // Only before the shell registered its error page (a test without one).
  auto* page = new QLabel(foundation_texts::innerError.text());
  style::setText(page, {style::TextRole::Title, colors::secondaryText});
  page->setObjectName(QStringLiteral("errorPage"));
  return page;
}

}  // namespace kelvra::ui
