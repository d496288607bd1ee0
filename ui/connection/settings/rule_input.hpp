// What the user may type as a rule of their own, and the rule line made of it: a
// domain (with or without a scheme, user part, port or path) becomes a DOMAIN-SUFFIX
// rule, an IPv4 or IPv6 address or network an IP-CIDR rule ("/32" or "/128" added to a
// bare address). Anything else is refused.
#pragma once

#include <QString>

#include <optional>

namespace kelvra::ui {

enum class RulePolicy { Proxy, Direct, Reject };

QString rulePolicyText(RulePolicy policy);  // "PROXY", "DIRECT", "REJECT"

// The domain of a typed text: a leading lower-case "http://" or "https://", a user part
// up to the first "@", and everything from the first "/" and then the first ":" are left
// out; what stays must be a domain name (letters keep their case).
std::optional<QString> extractDomain(const QString& text);

// The network of a typed text: a network as typed, or an address with "/32" or "/128".
std::optional<QString> normalizeCidr(const QString& text);

bool isValidIpv4Part(const QString& part);
bool isIpv4Address(const QString& text);
// The written form the rules describe, and an address the system's parser accepts
// (so "1:2" or ":1" is refused). A zone ("%eth0") is left out of the test.
bool isIpv6Address(const QString& text);
bool isIpv4Cidr(const QString& text);
bool isIpv6Cidr(const QString& text);

// The rule line of a typed text with `policy` ("TYPE,VALUE,POLICY"), or none when the
// text (trimmed) is neither a domain nor a network.
std::optional<QString> ruleLineFor(const QString& text, RulePolicy policy);

// A listed rule: a line that splits at "," into exactly three parts.
bool isRuleLine(const QString& line);

}  // namespace kelvra::ui
