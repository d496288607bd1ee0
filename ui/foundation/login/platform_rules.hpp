// The platform rule file (acl_platform.conf in the rule folder), kept current from the
// address and MD5 digest in the site settings.
//
// A download goes to a temporary file beside the working one; it replaces the working
// file only when it arrived whole with status 200 or 206 and its MD5 equals the site's
// digest (compared without regard to case). A failed or wrong download keeps the old
// rules. Only https addresses are fetched, and redirects are followed to https only.
// The address comes from the site settings, so the download is bounded like any
// answer from outside: in size, in silence and in its whole duration, and it presents
// no client certificate (the account client's identity is for the account service).
#pragma once

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace kelvra::ui {

inline constexpr const char* kPlatformRuleFile = "acl_platform.conf";

// Lower-case hexadecimal MD5 of the file's bytes, or nothing when it cannot be read.
std::optional<QString> fileMd5(const QString& path);

// True when the site names a digest and the local file is missing or differs from it.
bool platformRulesOutdated(const QString& rule_dir, const QString& md5);

enum class RuleDownloadError { NotHttps, Network, Status, Digest, Write, TooLarge, TooSlow };
QString ruleDownloadErrorText(RuleDownloadError error);

struct RuleDownloadOptions {
  // The longest silence.
  std::chrono::milliseconds transfer_timeout{std::chrono::seconds(60)};
  // The whole download; the login waits for it.
  std::chrono::milliseconds deadline{std::chrono::minutes(3)};
  // The platform rules are a few hundred kilobytes.
  qint64 max_bytes = 32 * 1024 * 1024;
  // The trust anchors of the request (tests add their own here). Only the anchors and
  // the checks are taken: a local certificate and key in it are dropped.
  std::optional<QSslConfiguration> tls;
};

// Downloads `url` as rule_dir/acl_platform.conf as described above. `done` runs once,
// later, on the event loop of `network`.
void syncPlatformRules(QNetworkAccessManager& network, const QUrl& url, const QString& md5, const QString& rule_dir,
                       const RuleDownloadOptions& options,
                       std::function<void(std::expected<void, RuleDownloadError>)> done);

// Whether a configuration version given by the server may become part of a file name:
// 1 to 64 letters, digits, ".", "_" or "-", without "..".
bool isSafeConfigVersion(const QString& version);

// root/conf/sys_conf_<version>.conf, or nothing for a version that is not safe.
std::optional<QString> systemConfPath(const QString& root, const QString& version);

}  // namespace kelvra::ui
