// The engine's diagnostic log: one line per event on standard error, for people who
// run or debug the service. It shows what the engine would otherwise drop: why a
// connection ended, a task that ended by an exception, how a run ended.
//
// The threshold is KELVRA_LOG (error, warn, info, debug, or off) when that is set,
// else the configuration's log level (the same words; "trace" reads as debug), else
// warn. Every message is passed through `redact` before it is written, so server links
// and secrets never reach the log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::diagnostic {

enum class Level : std::uint8_t { Off, Error, Warn, Info, Debug };

// "error", "warn" (or "warning"), "info", "debug" (or "trace"), "off", in any letter
// case; nothing for another word.
std::optional<Level> parse_level(std::string_view word);

// The configuration's level; KELVRA_LOG, when set, still decides. An unknown word
// changes nothing.
void set_configured_level(std::string_view word);

// True when messages of `level` are written: check before building a costly message.
bool enabled(Level level);

// Writes "kelvra <UTC time> <LEVEL> <area>: <message>" as one line (one write) when
// `level` is enabled. The message is redacted first.
void write(Level level, std::string_view area, std::string_view message);

// `text` with secrets hidden: the user part of every "scheme://user@host" link becomes
// "***" ("ss://***@host:port"), an "enc://" link or an "ss://" link without a user part
// keeps only its scheme ("enc://***"), and the value of every field whose name ends in
// password, passwd, pwd, secret, token, key, psk or auth (name=value, name:value or
// "name":"value") becomes "***".
std::string redact(std::string_view text);

// Where whole lines go (each without its line feed); nothing restores standard error.
using Sink = std::function<void(std::string_view line)>;
void set_sink(Sink sink);

}  // namespace kelvra::diagnostic
