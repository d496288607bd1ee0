// The site settings of a login's configuration version: read from the encrypted cache
// R/conf/sys_conf_<version>.conf when a login of that version wrote it, otherwise fetched
// from the account service (after a host resolution), cached, and the platform rule file
// brought up to date. Either way the result is merged into the proxy settings state and
// its platform DNS pair.
//
// Any failure (a cache that does not read, decrypt or parse, a failed request, a failed
// cache write or rule download) is logged, the cache file is deleted so that the next
// login of the version fetches again, and the load ends normally: the login goes on with
// the state's current site settings. A failed rule download is also answered with its
// reason, for the user to see; the previous rule file stays in use. A version that cannot name a file (see
// isSafeConfigVersion) skips the cache: the settings are fetched and nothing is cached.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace kelvra::ui {

class ApiClient;
class ApiPreferences;
class ProxySettingsState;

enum class SystemConfOutcome {
  FromCache,        // the cache was read
  Fetched,          // fetched (and cached, and the rule file checked)
  NotFetched,       // the account service answered without settings; nothing changed
  Failed,           // logged; the cache is gone
  RulesNotUpdated,  // fetched, but the rule file could not be brought up to date; the cache is gone
};

struct SystemConfReport {
  SystemConfOutcome outcome;
  QString problem;  // with Failed and RulesNotUpdated: what went wrong
};

struct SystemConfPlaces {
  ApiClient& api;
  ApiPreferences& preferences;  // receives the cached backup hosts ("backuph")
  QString rootPath;             // R
  QString ruleDir;              // R/acl
};

// `done` runs once, later, unless `context` is destroyed first (then the load stops).
void loadSystemConf(ProxySettingsState& state, const SystemConfPlaces& places, qint64 uid, const QString& version,
                    QObject* context, std::function<void(SystemConfReport)> done);

}  // namespace kelvra::ui
