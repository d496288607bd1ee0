/*
 * Turns typed text into a rule line by trying it as a domain first and as a network second. The
 * checks build on each other: the network forms split at "/" and reuse the bare address checks,
 * which refuse any "/" themselves. The functions keep no state apart from constant patterns
 * compiled on first use.
 */
#include "ui/connection/settings/rule_input.hpp"

#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kelvra::ui {

QString rulePolicyText(RulePolicy policy) {
  switch (policy) {
    case RulePolicy::Direct: return QStringLiteral("DIRECT");
    case RulePolicy::Reject: return QStringLiteral("REJECT");
    case RulePolicy::Proxy: break;
  }
  // Also reached by a value outside the enum.
  return QStringLiteral("PROXY");
}

std::optional<QString> extractDomain(const QString& text) {
  static const QRegularExpression scheme(QStringLiteral("^https?://"));
  static const QRegularExpression userPart(QStringLiteral("^[^@]+@"));
  static const QRegularExpression domain(
      QStringLiteral(R"(^(?=.{1,253}$)([a-zA-Z0-9]([a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?\.)+[a-zA-Z]{2,}$)"));
  QString rest = text;
  rest.remove(scheme);
  rest.remove(userPart);
  rest = rest.section(QLatin1Char('/'), 0, 0).section(QLatin1Char(':'), 0, 0);
  if (!domain.match(rest).hasMatch()) return std::nullopt;
  return rest;
}

bool isValidIpv4Part(const QString& part) {
  // Three digits at most, so toInt cannot overflow.
  if (part.isEmpty() || part.size() > 3) return false;
  for (const QChar c : part)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  // "0" passes, "010" does not.
  if (part.size() > 1 && part.front() == QLatin1Char('0')) return false;
  return part.toInt() <= 255;
}

bool isIpv4Address(const QString& text) {
  if (text.contains(QLatin1Char('/'))) return false;
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  for (const QString& part : parts)
    if (!isValidIpv4Part(part)) return false;
  return true;
}

bool isIpv6Address(const QString& text) {
  if (text.contains(QLatin1Char('/'))) return false;
  const QString address = text.section(QLatin1Char('%'), 0, 0);
  if (address.count(QStringLiteral("::")) > 1) return false;
  const QStringList parts = address.split(QLatin1Char(':'));
  if (parts.size() < 2 || parts.size() > 8) return false;
  // Empty groups must pass because "::1" splits into "", "" and "1".
  static const QRegularExpression group(QStringLiteral("^[0-9a-fA-F]{0,4}$"));
  for (const QString& part : parts)
    if (!group.match(part).hasMatch()) return false;
  in6_addr parsed{};
  // inet_pton returns 1 only for a valid address; 0 means the text was refused.
  return ::inet_pton(AF_INET6, address.toLatin1().constData(), &parsed) == 1;
}

namespace {
bool isPrefix(const QString& text, int maximum) {
  if (text.isEmpty() || text.size() > 3) return false;
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return text.toInt() <= maximum;
}

bool isCidr(const QString& text, bool (*isAddress)(const QString&), int maximum) {
  const QStringList parts = text.split(QLatin1Char('/'));
  // The size test comes first, so a text without "/" never reaches parts[1].
  return parts.size() == 2 && isAddress(parts[0]) && isPrefix(parts[1], maximum);
}
}  // namespace

bool isIpv4Cidr(const QString& text) { return isCidr(text, isIpv4Address, 32); }
bool isIpv6Cidr(const QString& text) { return isCidr(text, isIpv6Address, 128); }

std::optional<QString> normalizeCidr(const QString& text) {
  if (isIpv4Cidr(text) || isIpv6Cidr(text)) return text;
  if (isIpv4Address(text)) return text + QStringLiteral("/32");
  if (isIpv6Address(text)) return text + QStringLiteral("/128");
  return std::nullopt;
}

std::optional<QString> ruleLineFor(const QString& text, RulePolicy policy) {
  const QString trimmed = text.trimmed();
  const QString policyText = rulePolicyText(policy);
  // The domain test cuts at "/" and ":", but what is left of an address or network has no final
  // label of letters, so it falls through to the next test.
  if (const auto domain = extractDomain(trimmed)) return QStringLiteral("DOMAIN-SUFFIX,%1,%2").arg(*domain, policyText);
  if (const auto network = normalizeCidr(trimmed)) return QStringLiteral("IP-CIDR,%1,%2").arg(*network, policyText);
  return std::nullopt;
}

// Counts parts only: "# a,b,c" passes, so callers test for comments themselves.
bool isRuleLine(const QString& line) { return line.split(QLatin1Char(',')).size() == 3; }

}  // namespace kelvra::ui
