// The failure log: one line per TUN start that failed, appended to "kelvra.log" in
// the log directory (KELVRA_LOG_DIR, default /var/log/kelvra). The directory is used
// only when the service's user owns it and nobody else may write it (as the pipe's);
// the file is opened append-only and without blocking, never through a symbolic link,
// with mode 0600, and written only when it is a regular file. Server links in the text
// are redacted. Every failure on the way is ignored.
#pragma once

#include <string>
#include <string_view>

namespace kelvra::service {

inline constexpr const char* kDefaultLogDir = "/var/log/kelvra";

// "[%Y-%m-%d %H:%M:%S] create kelvra tun mode faile,err:<text>\n", in local time.
void append_tun_start_failure(std::string_view error_text);

// The text with the secret part of every "ss://", "atls://" and "enc://" link
// replaced by "***": the user part before "@", or the whole link body when there is
// no "@" (it is then an encoded secret).
std::string redact_links(std::string_view text);

}  // namespace kelvra::service
