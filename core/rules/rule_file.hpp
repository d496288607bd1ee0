// The rule file format.
//
// A rule file is text. Lines before the first line that reads exactly "[Rule]" (blanks
// around it aside) are ignored. In the rule section each line is trimmed; empty lines, lines
// holding any non-ASCII byte and lines starting with "#" are skipped; a line starting with "["
// ends the file. A rule line is comma-separated fields, not trimmed except where said:
//   FINAL,<POLICY>                     accepted, stores nothing
//   <KIND>,<value>,<POLICY>[,...]      KIND one of DOMAIN, DOMAIN-SUFFIX, DOMAIN-KEYWORD,
//                                      IP-CIDR, GEOIP, IP-ASN; fields after the third ignored
// where POLICY, trimmed, is PROXY, DIRECT or REJECT. Lines that do not fit are skipped.
#pragma once

#include <istream>
#include <string_view>

#include "core/rules/rule_tables.hpp"

namespace kelvra::rules {

// Adds the rules of one file to `tables`. Never fails: bad lines are skipped, and a read
// error ends the file.
void load_rule_file(RuleTables& tables, std::istream& in);

// Adds one line of a rule section; false when the line was skipped or refused.
bool add_rule_line(RuleTables& tables, std::string_view line);

}  // namespace kelvra::rules
