// How the rules read host names and rule text.
//
// Host names are compared ASCII case-insensitively everywhere in the rules: rule keys are
// stored lower-cased and hosts are lower-cased before a lookup, so "Blocked.Test" meets the
// rule written for "blocked.test".
#pragma once

#include <string>
#include <string_view>

namespace kelvra::rules {

// Without leading and trailing ASCII white space (blank, tab, line feed, vertical tab, form
// feed, carriage return).
std::string_view trim_blanks(std::string_view text) noexcept;

// ASCII letters lower-cased; every other byte unchanged.
std::string lower_ascii(std::string_view text);

// The lookup key of a host for exact and suffix rules: trimmed, then every leading and
// trailing "." removed. Expects a lower-cased text.
std::string_view domain_key(std::string_view host) noexcept;

}  // namespace kelvra::rules
