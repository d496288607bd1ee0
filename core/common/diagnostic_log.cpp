/*
 * Writes one line per event, to standard error or to an installed sink. A message has to pass the
 * threshold, then is redacted and flattened to a single line before it goes out. The threshold is
 * an atomic that starts from the environment and can later follow the configuration; the sink sits
 * behind a mutex. Redaction is two passes over the text, links and then fields, each building a
 * new string with "***" in place of what it hides.
 */
#include "core/common/diagnostic_log.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <unistd.h>

namespace kelvra::diagnostic {

namespace {

constexpr Level kDefaultLevel = Level::Warn;

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// KELVRA_LOG, when it names a level.
std::optional<Level> environment_level() {
  const char* value = std::getenv("KELVRA_LOG");
  // A variable set to the empty string counts as unset.
  if (!value || !*value) return std::nullopt;
  return parse_level(value);
}

std::atomic<Level>& threshold() {
  // The environment is read on first use, and the language makes this initialization happen once
  // even when several threads arrive together.
  static std::atomic<Level> level{environment_level().value_or(kDefaultLevel)};
  return level;
}

struct SinkSlot {
  std::mutex mutex;
  Sink sink;
};

SinkSlot& sink_slot() {
  static SinkSlot slot;
  return slot;
}

std::string_view level_word(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Off: break;
  }
  return "OFF";
}

std::string utc_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
  return text;
}

bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }
// Where a link or a field value ends.
bool ends_value(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '&' || c == ';' || c == ',' ||
         c == '<' || c == '>' || c == ')' || c == ']' || c == '}' || c == '|';
}

bool is_secret_name(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kEndings = {"password", "passwd", "pwd", "secret",
                                                               "token",    "key",    "psk", "auth"};
  const std::string lowered = lower(name);
  // Matching by ending covers names such as "api_key" and "access-token"; it also hides harmless
  // ones such as "monkey".
  return std::any_of(kEndings.begin(), kEndings.end(),
                     [&](std::string_view ending) { return lowered.ends_with(ending); });
}

// Hides the user part of links.
std::string redact_links(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Everything before this index is already in `out`, copied or replaced. The backward scan for a
  // scheme stops here, so finished text is not taken up again.
  std::size_t copied = 0;
  for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
    std::size_t scheme_start = at;
    while (scheme_start > copied && is_scheme_char(text[scheme_start - 1])) --scheme_start;
    if (scheme_start == at) continue;
    const std::string scheme = lower(text.substr(scheme_start, at - scheme_start));
    const std::size_t body = at + 3;
    std::size_t end = body;
    while (end < text.size() && !ends_value(text[end])) ++end;
    std::size_t authority_end = body;
    while (authority_end < end && text[authority_end] != '/' && text[authority_end] != '?' &&
           text[authority_end] != '#')
      ++authority_end;
    const std::string_view authority = text.substr(body, authority_end - body);
    // The last "@" counts, so a user part that itself holds one is hidden whole: "a:b@c@host"
    // keeps just "@host".
    const auto user_end = authority.rfind('@');
    out.append(text.substr(copied, body - copied));
    if (scheme == "enc" || (scheme == "ss" && user_end == std::string_view::npos)) {
      out += "***";  // the whole link but its fragment (a tag) is the secret
      copied = std::min(end, text.find('#', body));
    } else if (user_end != std::string_view::npos) {
      out += "***";
      copied = body + user_end;  // keeps "@host..."
    } else {
      copied = body;
    }
    // The loop searches from at + 3, so this resumes the search at `copied`, past the hidden part.
    // The test keeps the unsigned subtraction from wrapping.
    at = std::max(at, copied > 3 ? copied - 3 : 0);
  }
  out.append(text.substr(copied));
  return out;
}

// Hides the values of secret-looking fields.
std::string redact_fields(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '=' && c != ':') continue;
    // The field name before the separator, perhaps in quotes.
    std::size_t name_end = i;
    const bool quoted = name_end > 0 && text[name_end - 1] == '"';
    if (quoted) --name_end;
    std::size_t name_start = name_end;
    while (name_start > copied && is_name_char(text[name_start - 1])) --name_start;
    if (name_start == name_end || !is_secret_name(text.substr(name_start, name_end - name_start))) continue;
    std::size_t value = i + 1;
    while (quoted && value < text.size() && text[value] == ' ') ++value;
    if (text.substr(value, 3) == "***" || text.substr(value, 2) == "//") continue;  // already hidden, or a link
    std::size_t value_end = value;
    if (value < text.size() && text[value] == '"') {
      // The opening quote is copied and the closing one is left for later, so quoted values stay
      // quoted. A backslash skips the character after it, so an escaped quote does not end the
      // value.
      ++value;
      value_end = value;
      while (value_end < text.size() && text[value_end] != '"') value_end += text[value_end] == '\\' ? 2u : 1u;
      // A backslash as the last character moves the index one past the end.
      value_end = std::min(value_end, text.size());
    } else {
      while (value_end < text.size() && !ends_value(text[value_end])) ++value_end;
    }
    if (value_end == value) continue;
    out.append(text.substr(copied, value - copied));
    out += "***";
    copied = value_end;
    // The loop's ++i then lands on value_end. In "token=abc&x" the value spans 6 to 9, i becomes 8
    // and the scan goes on at "&".
    i = value_end == 0 ? 0 : value_end - 1;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::optional<Level> parse_level(std::string_view word) {
  const std::string w = lower(word);
  if (w == "error") return Level::Error;
  if (w == "warn" || w == "warning") return Level::Warn;
  if (w == "info") return Level::Info;
  if (w == "debug" || w == "trace") return Level::Debug;
  if (w == "off") return Level::Off;
  return std::nullopt;
}

void set_configured_level(std::string_view word) {
  auto level = environment_level();
  if (!level) level = parse_level(word);
  if (level) threshold().store(*level, std::memory_order_relaxed);
}

bool enabled(Level level) {
  const Level limit = threshold().load(std::memory_order_relaxed);
  // Relies on the enumerators' order from Off to Debug: a limit of Warn lets Error and Warn
  // through. Off is the smallest, so it needs its own test.
  return level != Level::Off && limit != Level::Off && level <= limit;
}

void write(Level level, std::string_view area, std::string_view message) {
  if (!enabled(level)) return;
  std::string line =
      "kelvra " + utc_now() + " " + std::string(level_word(level)) + " " + std::string(area) + ": " + redact(message);
  // A line feed inside the message would split the event over two lines.
  std::replace(line.begin(), line.end(), '\n', ' ');
  {
    auto& slot = sink_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.sink) {
      // The lock is held during the call, so sinks get one line at a time. A sink must not call
      // write for an enabled level, or set_sink: the mutex is not recursive.
      slot.sink(line);
      return;
    }
  }
  line += '\n';
  // One write, so lines of several threads do not interleave.
  std::size_t done = 0;
  while (done < line.size()) {
    // The leading :: picks the system call over this namespace's own write. It may take only part
    // of the line, so the loop sends the remainder; on an error the rest is dropped.
    const auto n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

std::string redact(std::string_view text) { return redact_fields(redact_links(text)); }

void set_sink(Sink sink) {
  auto& slot = sink_slot();
  std::lock_guard lock(slot.mutex);
  // Waits for a sink call in progress, so the old sink is no longer running once this returns.
  slot.sink = std::move(sink);
}

}  // namespace kelvra::diagnostic
