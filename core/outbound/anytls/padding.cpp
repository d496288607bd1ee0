/*
 * Parses padding scheme text into a table of strings, draws packet sizes from it on demand and
 * holds the scheme current for the process. Parsing repairs the UTF-8, splits lines and checks
 * `stop`, while the ranges stay text until padding_sizes reads them, so a malformed range does not
 * make the scheme fail. The current scheme is a shared_ptr to const behind a mutex: a reader keeps
 * the snapshot it took, whatever replaces it later.
 */
#include "core/outbound/anytls/padding.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <shared_mutex>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/common/utf8.hpp"

namespace kelvra::anytls {

namespace {

constexpr std::string_view kBuiltInScheme =
    "stop=10\n    0=22-58\n    1=180-460\n    2=480-1050,c,200-580,c,400-880\n    3=42-130\n"
    "    4=320-1100,c,180-540\n    5=78-240\n    6=400-960,c,260-720\n    7=60-180\n    8=380-1080\n    9=70-220";

// The text with each invalid UTF-8 byte replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint8_t lead = bytes[i];
    // The high bits of the lead byte give the sequence length: 0xE2 >> 4 is 14, so 3 bytes. A
    // continuation byte such as 0x80 matches no case and gives 0.
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end or refused as invalid costs one byte only, so the bytes after
    // it are tried again as leads.
    if (len != 0 && i + len <= bytes.size() && is_valid_utf8(bytes.subspan(i, len))) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  auto first = s.find_first_not_of(blanks);
  // A blank string must leave here, since substr throws when its start is npos.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// An optional '+' then digits only, into T without overflow.
template <class T>
std::optional<T> parse_decimal(std::string_view s) {
  // from_chars takes no leading plus, so it is dropped first: "+8" gives 8, and "+" alone is
  // refused as empty.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || (s.front() == '-' && !std::is_signed_v<T>)) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops at the first non-digit, so the end check refuses "12x"; a value too large for
  // T comes back as an error code.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::int32_t random_between(std::int32_t low, std::int32_t high) {
  std::uint64_t r = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r);
  // Both ends are inclusive: 22 to 58 gives a span of 37 and offsets 0 to 36. The caller passes 1
  // <= low <= high, which keeps the subtraction from overflowing.
  auto span = static_cast<std::uint64_t>(high - low) + 1;
  return low + static_cast<std::int32_t>(r % span);
}

std::string md5_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[16];
  EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_md5(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

Error padding_error(PaddingErrorKind kind) {
  return Error(kind,
               kind == PaddingErrorKind::MissingStop ? "missing 'stop' in padding scheme" : "invalid 'stop' value");
}

struct Factor {
  std::shared_mutex mutex;
  // Starts as a copy of the built-in scheme, so padding_factor has a scheme to return before any
  // push.
  std::shared_ptr<const PaddingScheme> scheme = std::make_shared<const PaddingScheme>(default_padding_scheme());
};

Factor& factor() {
  static Factor f;
  return f;
}

}  // namespace

Result<PaddingScheme> parse_padding_scheme(std::span<const std::uint8_t> bytes) {
  PaddingScheme scheme;
  // The raw bytes are kept, and the digest below is taken over them too; only the entries come
  // from the repaired copy.
  scheme.text.assign(bytes.begin(), bytes.end());
  const std::string text = utf8_lossy(bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The first '=' splits the line, so "a=b=c" stores "b=c" under "a". A repeated key keeps its
    // last value.
    scheme.entries[std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
  }
  auto stop = scheme.entries.find("stop");
  if (stop == scheme.entries.end()) return fail(padding_error(PaddingErrorKind::MissingStop));
  auto value = parse_decimal<std::uint32_t>(stop->second);
  if (!value) return fail(padding_error(PaddingErrorKind::InvalidStop));
  scheme.stop = *value;
  scheme.md5 = md5_hex(bytes);
  return scheme;
}

const PaddingScheme& default_padding_scheme() {
  // The result is dereferenced unchecked because the built-in text has a valid `stop` line.
  static const PaddingScheme scheme = *parse_padding_scheme(
      std::span(reinterpret_cast<const std::uint8_t*>(kBuiltInScheme.data()), kBuiltInScheme.size()));
  return scheme;
}

std::vector<std::int32_t> padding_sizes(const PaddingScheme& scheme, std::uint32_t n) {
  std::vector<std::int32_t> sizes;
  // Keys are matched as text: packet 3 finds "3" but not "03".
  auto entry = scheme.entries.find(std::to_string(n));
  if (entry == scheme.entries.end()) return sizes;
  std::string_view rest = entry->second;
  for (bool more = true; more;) {
    auto comma = rest.find(',');
    more = comma != std::string_view::npos;
    std::string_view part = trim(rest.substr(0, comma));
    if (more) rest.remove_prefix(comma + 1);
    if (part == "c") {
      sizes.push_back(-1);
      continue;
    }
    auto dash = part.find('-');
    if (dash == std::string_view::npos) continue;
    // An unreadable lower bound becomes 0, which the check below then refuses along with real
    // values under 1.
    std::int32_t low = parse_decimal<std::int32_t>(trim(part.substr(0, dash))).value_or(0);
    auto high = parse_decimal<std::int32_t>(trim(part.substr(dash + 1)));
    if (!high || low < 1 || *high < 1) continue;
    // Reversed bounds are accepted, so "58-22" draws from the same range as "22-58".
    auto [a, b] = std::minmax(low, *high);
    // The clamp follows the draw: for 60000-70000, each result above 65535 becomes 65535.
    sizes.push_back(std::min(a == b ? a : random_between(a, b), kMaxPaddingSize));
  }
  return sizes;
}

std::shared_ptr<const PaddingScheme> padding_factor() {
  auto& f = factor();
  std::shared_lock lock(f.mutex);
  return f.scheme;
}

bool replace_padding_factor(std::span<const std::uint8_t> text) {
  if (text.size() > kMaxPushedSchemeText) return false;
  auto scheme = parse_padding_scheme(text);
  if (!scheme) return false;
  // Parsing and allocation happen before the lock is taken, so readers wait only for the pointer
  // move.
  auto next = std::make_shared<const PaddingScheme>(std::move(*scheme));
  auto& f = factor();
  std::unique_lock lock(f.mutex);
  f.scheme = std::move(next);
  return true;
}

}  // namespace kelvra::anytls
