#include "core/rules/host_text.hpp"

namespace kelvra::rules {

namespace {
constexpr std::string_view kBlanks = " \t\n\v\f\r";
}

std::string_view trim_blanks(std::string_view text) noexcept {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

std::string_view domain_key(std::string_view host) noexcept {
  host = trim_blanks(host);
  const auto first = host.find_first_not_of('.');
  if (first == std::string_view::npos) return {};
  const auto last = host.find_last_not_of('.');
  return host.substr(first, last - first + 1);
}

}  // namespace kelvra::rules
