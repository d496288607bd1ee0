#include "core/rules/rule_file.hpp"

#include <string>
#include <vector>

#include "core/rules/host_text.hpp"

namespace kelvra::rules {

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const auto comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

bool add_rule(RuleTables& tables, std::string_view kind, std::string_view value, RulePolicy policy) {
  if (kind == "DOMAIN") return tables.domains.add_exact(value, policy);
  if (kind == "DOMAIN-SUFFIX") return tables.domains.add_suffix(value, policy);
  if (kind == "DOMAIN-KEYWORD") return tables.keywords.add(value, policy);
  if (kind == "IP-CIDR") {
    auto network = parse_ip_network(value);
    if (!network) return false;
    tables.networks.add(*network, policy);
    return true;
  }
  if (kind == "GEOIP" || kind == "IP-ASN") {
    if (!tables.geoip) return false;
    tables.geoip->add(value, policy);
    return true;
  }
  return false;  // RULE-SET and unknown kinds
}

}  // namespace

bool add_rule_line(RuleTables& tables, std::string_view line) {
  line = trim_blanks(line);
  if (line.empty() || !is_ascii(line) || line.front() == '#') return false;
  const auto fields = split_fields(line);
  if (fields.size() == 1) return false;
  if (fields.size() == 2) return parse_policy_word(trim_blanks(fields[1])) && fields[0] == "FINAL";
  auto policy = parse_policy_word(trim_blanks(fields[2]));
  if (!policy) return false;
  return add_rule(tables, fields[0], fields[1], *policy);
}

void load_rule_file(RuleTables& tables, std::istream& in) {
  std::string line;
  bool in_section = false;
  while (std::getline(in, line)) {
    if (!in_section) {
      in_section = trim_blanks(line) == "[Rule]";
      continue;
    }
    const std::string_view text = trim_blanks(line);
    if (text.starts_with('[') && is_ascii(text)) return;
    add_rule_line(tables, text);
  }
}

}  // namespace kelvra::rules
