/*
 * Obtains the site settings of one configuration version and merges them into the proxy settings
 * state. An existing cache file settles the load by itself. Without one, control goes through host
 * resolution, the settings request, the merge, the cache write and, when the rule file's digest
 * differs, a rule download. These steps share one heap object, which their callbacks keep alive,
 * and they end in finish, which reports on a later turn of the event loop. A context that dies on
 * the way ends the load without a report.
 */
#include "ui/foundation/login/system_conf.hpp"

#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/api/api_preferences.hpp"
#include "ui/foundation/api/body_crypto.hpp"
#include "ui/foundation/api/json_text.hpp"
#include "ui/foundation/common/diagnostic_log.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/login/platform_rules.hpp"
#include "ui/foundation/storage/local_files.hpp"

#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include <expected>
#include <memory>
#include <optional>

namespace kelvra::ui {

namespace {

// The answer it was written from was capped below this.
constexpr qint64 kCacheLimit = 8 * 1024 * 1024;

// The site settings in a cache file, or why they cannot be used.
std::expected<SiteSettings, QString> readCache(const QString& path) {
  // Undoes writeCache step by step: Latin-1 text, decryption, JSON, settings. Each step that fails
  // has its own reason, which useCache passes to fail for the log and the report.
  const auto bytes = readOwnedFile(path, kCacheLimit);
  if (!bytes) return std::unexpected(QStringLiteral("the cache cannot be read: ") + bytes.error().message);
  const auto plain = decryptText(QString::fromLatin1(*bytes));
  if (!plain) return std::unexpected(QStringLiteral("the cache does not decrypt"));
  const auto json = parseJsonText(plain->toStdString());
  if (!json) return std::unexpected(QStringLiteral("the cache is not JSON"));
  auto settings = SiteSettings::read(*json);
  if (!settings)
    return std::unexpected(QStringLiteral("the cache holds no site settings: ") + kExceptionText(settings.error()));
  return std::move(*settings);
}

// Must stay the mirror of readCache. A change of encoding or encryption on one side alone makes
// the existing cache files unusable, and the next load that meets one fails and deletes it.
std::expected<void, QString> writeCache(const QString& path, const SiteSettings& settings) {
  const QString sealed = encryptText(QString::fromStdString(settings.toJson().dump()));
  auto written = writeFileAtomically(path, sealed.toLatin1(), kOwnerOnlyFile);
  if (!written) return std::unexpected(written.error().message);
  return {};
}

// One load: what the asynchronous steps share.
class SystemConfLoad : public std::enable_shared_from_this<SystemConfLoad> {
 public:
  SystemConfLoad(ProxySettingsState& state, const SystemConfPlaces& places, qint64 uid,
                 std::optional<QString> cachePath, QObject* context, std::function<void(SystemConfReport)> done)
      : state_(state),
        places_(places),
        uid_(uid),
        cache_path_(std::move(cachePath)),
        context_(context),
        guarded_(context != nullptr),
        done_(std::move(done)) {}

  // The mere existence of the file decides. A cache that turns out unusable is not followed by a
  // fetch in the same load: fail deletes it, and the fetch happens at the next load.
  void start() {
    if (cache_path_ && QFile::exists(*cache_path_)) return useCache();
    fetch();
  }

 private:
  // A load started without a context is never stopped by this.
  bool contextGone() const { return guarded_ && !context_; }

  // This path asks the account service nothing and does not compare the rule file with its digest.
  void useCache() {
    auto cached = readCache(*cache_path_);
    if (!cached) return fail(cached.error());
    state_.applySiteSettings(*cached);
    // Read back from the state after the merge, so the backup hosts and the DNS pair follow what
    // the state now holds rather than the raw cache.
    const SiteSettings& settings = state_.siteSettings();
    places_.preferences.saveBackupHosts(settings.backup);
    setPlatformDns(state_.config(), settings.dns.secure, settings.dns.bare);
    finish(SystemConfOutcome::FromCache);
  }

  void fetch() {
    auto self = shared_from_this();
    // The resolution refreshes the client's hosts; its answer itself is not needed.
    places_.api.resolveHosts(context_.data(), [self](bool) {
      // The context may have died during the resolution; stopping here spares the settings
      // request. A resolution that reports false does not stop the load.
      if (self->contextGone()) return;
      siteSettings(self->places_.api, self->uid_, self->context_.data(),
                   [self](ApiResult<SiteSettings> answer) { self->fetched(std::move(answer)); });
    });
  }

  void fetched(ApiResult<SiteSettings> answer) {
    if (!answer) return fail(QStringLiteral("the site settings request failed: ") + kExceptionText(answer.error()));
    // An answer with another code or without data is not treated as a failure. It goes to finish
    // directly, so the state is left alone and no file is deleted.
    if (answer->code != accountcodes::kSuccess || !answer->data) {
      logInfo() << "the account service gave no site settings, code" << answer->code;
      return finish(SystemConfOutcome::NotFetched);
    }
    state_.applySiteSettings(*answer->data);
    const SiteSettings& settings = state_.siteSettings();
    setPlatformDns(state_.config(), settings.dns.secure, settings.dns.bare);
    if (cache_path_) {
      // The answer itself is cached, not the merged settings, so a later cache read feeds the
      // state the same input as this fetch did.
      auto written = writeCache(*cache_path_, *answer->data);
      // The settings merged above stay in the state; only the outcome becomes Failed, and the rule
      // file is not checked.
      if (!written) return fail(QStringLiteral("the cache cannot be written: ") + written.error());
    }
    // A copy, so the values do not depend on the state's settings staying unchanged.
    const RuleFileInfo rules = settings.acl;
    if (rules.md5.isEmpty() || !platformRulesOutdated(places_.ruleDir, rules.md5))
      return finish(SystemConfOutcome::Fetched);
    downloadRules(rules);
  }

  void downloadRules(const RuleFileInfo& rules) {
    // The download's own client: the account client's trust anchors, none of its
    // request steps (no body cipher, no pin check) and not its client certificate.
    auto* network = new QNetworkAccessManager(&places_.api);
    RuleDownloadOptions options;
    options.tls = places_.api.sslConfiguration();
    auto self = shared_from_this();
    syncPlatformRules(*network, QUrl(rules.url), rules.md5, places_.ruleDir, options,
                      [self, network](std::expected<void, RuleDownloadError> outcome) {
                        // Comes before any return, so the manager is released even when the
                        // context is gone. Deletion is deferred because this callback belongs to
                        // work done through that manager.
                        network->deleteLater();
                        if (self->contextGone()) return;
                        // Here fail also removes the cache written a moment ago. That is what
                        // makes the next load fetch and try the download again, since the cache
                        // path would skip the rules.
                        if (!outcome)
                          return self->fail(ruleDownloadErrorText(outcome.error()), SystemConfOutcome::RulesNotUpdated);
                        self->finish(SystemConfOutcome::Fetched);
                      });
  }

  void fail(const QString& why, SystemConfOutcome outcome = SystemConfOutcome::Failed) {
    logError() << "system configuration:" << why;
    if (cache_path_ && QFile::exists(*cache_path_)) QFile::remove(*cache_path_);
    finish(outcome, why);
  }

  // The answer always comes later on the event loop, the cached one too.
  void finish(SystemConfOutcome outcome, const QString& problem = {}) {
    // The lambda holds the object until the report is delivered. The context is tested again
    // because it can die between this call and the timer.
    QTimer::singleShot(0, [self = shared_from_this(), report = SystemConfReport{outcome, problem}] {
      if (self->contextGone() || !self->done_) return;
      self->done_(report);
    });
  }

  ProxySettingsState& state_;
  SystemConfPlaces places_;
  qint64 uid_;
  std::optional<QString> cache_path_;
  QPointer<QObject> context_;
  // Tells a load that never had a context from one whose context has died: context_ is null in
  // both, and only the second must stop.
  bool guarded_;
  std::function<void(SystemConfReport)> done_;
};

}  // namespace

void loadSystemConf(ProxySettingsState& state, const SystemConfPlaces& places, qint64 uid, const QString& version,
                    QObject* context, std::function<void(SystemConfReport)> done) {
  auto cachePath = systemConfPath(places.rootPath, version);
  if (!cachePath) logInfo() << "the configuration version cannot name a cache file; the cache is skipped";
  // Must be owned by a shared_ptr before start runs, because the steps call shared_from_this. This
  // local pointer ends with the function; the pending callbacks then carry the load.
  auto load = std::make_shared<SystemConfLoad>(state, places, uid, std::move(cachePath), context, std::move(done));
  load->start();
}

}  // namespace kelvra::ui
