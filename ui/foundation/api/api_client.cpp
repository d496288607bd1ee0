/*
 * Sends encrypted JSON requests over https and keeps the hosts they may go to. send guards one
 * request with size, time and certificate checks and ends in at most one call of its handler. On a
 * netErr withRetry calls rotateHost, which uses up the backups from the end of the list; once none
 * is left, resolveHosts asks its sources in turn and installHosts refills the list. These steps
 * share currentHost_ and backupHosts_, and the current host is saved whenever they change it.
 */
#include "ui/foundation/api/api_client.hpp"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include "ui/foundation/api/api_tls.hpp"
#include "ui/foundation/api/body_crypto.hpp"

namespace kelvra::ui {

// Method and address of each request and the status or error of each answer; never
// headers or bodies. Silent unless QT_LOGGING_RULES turns "kelvra.api" on.
Q_LOGGING_CATEGORY(apiLog, "kelvra.api", QtFatalMsg)

QString requestUrl(const QString& host, const QString& path) {
  // The path brings its own leading slash, so a host kept with one at its end would give a double
  // slash.
  QString base = host;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + path;
}

std::expected<ApiClientOptions, QString> apiClientOptionsFromEnvironment() {
  auto settings = apiSettingsFromEnvironment();
  if (!settings) return std::unexpected(settings.error());
  auto tls = apiSslConfiguration(*settings);
  if (!tls) return std::unexpected(tls.error());
  // Time-out, deadline and answer cap are not settings: they keep the defaults of
  // ApiClientOptions.
  ApiClientOptions options;
  options.hosts = settings->hosts;
  options.tls = *tls;
  options.pins = settings->pins;
  return options;
}

// The IP host stays in reach when a saved main host replaces it. With IP host A, saved main host B
// and saved backups [C], the current host is B and the backups are [C, A]; rotateHost takes from
// the end, so A is tried next.
ApiClient::ApiClient(ApiPreferences& preferences, ApiClientOptions options, Device device, QObject* parent)
    : QObject(parent), preferences_(preferences), options_(std::move(options)), device_(std::move(device)) {
  currentHost_ = options_.hosts.ipHost;
  pins_ = options_.pins;
  if (auto saved = preferences_.readBackupHosts(); saved && !saved->isEmpty()) backupHosts_.append(*saved);
  if (auto main = preferences_.readMainHost(); main && *main != currentHost_) {
    backupHosts_.push_back(currentHost_);
    currentHost_ = *main;
  }
}

ApiClient::~ApiClient() = default;

// Gives each scheme, host and port one manager, made on first use, so later requests can reuse its
// connections. The path and a trailing slash are left out of the key, so both spellings of a host
// share one. The client owns the managers as their parent.
QNetworkAccessManager& ApiClient::managerFor(const QString& host) {
  const QString key = QUrl(host).adjusted(QUrl::RemovePath | QUrl::StripTrailingSlash).toString();
  auto it = managers_.find(key);
  if (it == managers_.end()) it = managers_.insert(key, new QNetworkAccessManager(this));
  return **it;
}

void ApiClient::send(ApiMethod method, const QString& host, const QString& path, const nlohmann::ordered_json& body,
                     QObject* context, RawHandler done) {
  const QUrl url(requestUrl(host, path), QUrl::StrictMode);
  // Here `done` runs inside this call, before send returns; a caller that needs it later must
  // defer it itself.
  if (!url.isValid() || url.scheme() != QStringLiteral("https")) return done(std::unexpected(KException::netErr));
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setSslConfiguration(options_.tls);
  request.setTransferTimeout(static_cast<int>(options_.timeout.count()));
  // A redirect is not followed: its 3xx status falls outside 200-299 and ends as netErr, so the
  // body is not sent on to another address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  const QByteArray payload = encryptBody(body);
  QNetworkAccessManager& manager = managerFor(host);
  QNetworkReply* reply = method == ApiMethod::Post ? manager.post(request, payload) : manager.put(request, payload);
  qCDebug(apiLog) << (method == ApiMethod::Post ? "POST" : "PUT") << url.toString();

  // Read when the handshake ends: the pins may change while a request waits.
  // An answer over the cap is cut off as it arrives, before it is buffered whole.
  const qint64 cap = options_.maxAnswerBytes;
  // A declared length can stop an answer before its body comes; one without a length is stopped by
  // what has arrived. Nothing is read before finished, so bytesAvailable counts all that is
  // buffered. With the default cap 4194304 bytes pass and one more aborts.
  auto capAnswer = [reply, cap] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if ((length.isValid() && length.toLongLong() > cap) || reply->bytesAvailable() > cap) reply->abort();
  };
  connect(reply, &QNetworkReply::metaDataChanged, reply, capAnswer);
  connect(reply, &QNetworkReply::readyRead, reply, capAnswer);
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64) {
    if (received > cap) reply->abort();
  });
  // The reply is the timer's context, so the timer dies with it. An abort ends in finished like
  // other transport errors and becomes netErr.
  QTimer::singleShot(options_.deadline, reply, [reply] {
    qCDebug(apiLog) << reply->url().toString() << "past its deadline";
    reply->abort();
  });

  // Runs only when Qt reports certificate errors. If the pin check answers false they stand and
  // the request fails as netErr. The choice must be made inside this slot, as Qt goes on with the
  // handshake's outcome once it returns.
  connect(reply, &QNetworkReply::sslErrors, reply, [this, reply](const QList<QSslError>& errors) {
    if (checkPinnedCertificate(reply->sslConfiguration().peerCertificate(), pins_)) reply->ignoreSslErrors(errors);
  });
  QPointer<QObject> guard(context);
  // The QPointer is null both for a context never given and for one destroyed since; this flag
  // tells them apart.
  const bool guarded = context != nullptr;
  connect(reply, &QNetworkReply::finished, this, [reply, guard, guarded, done = std::move(done)] {
    reply->deleteLater();
    if (guarded && !guard) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qCDebug(apiLog) << reply->url().toString() << "status" << status << reply->errorString();
    // Without an HTTP answer the status attribute is missing and reads as 0, which also lands
    // here. The split steers withRetry: netErr moves it to another host, while serverInnerErr, as
    // for a 204, tries the same host again.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
      return done(std::unexpected(KException::netErr));
    if (status != 200) return done(std::unexpected(KException::serverInnerErr));
    done(decryptAnswer(reply->readAll()));
  });
}

// The comparison counts order too: the same pins in another order also drop the kept connections.
void ApiClient::setPins(const QStringList& pins) {
  if (pins == pins_) return;
  pins_ = pins;
  for (QNetworkAccessManager* manager : std::as_const(managers_)) {
    manager->clearConnectionCache();
    manager->clearAccessCache();
  }
}

// After installHosts the current host is still in the backups, so it is removed first. From [A, B,
// C] with A current, the calls give C, then B, then false with B still current. The shortened list
// is not saved, so the next start reads the full one again.
bool ApiClient::rotateHost() {
  backupHosts_.removeOne(currentHost_);
  if (backupHosts_.isEmpty()) return false;
  currentHost_ = backupHosts_.takeLast();
  preferences_.saveMainHost(currentHost_);
  return true;
}

namespace {
// Data that is not an array gives an empty list, which with code 0 ends the search without new
// hosts. An entry that is not a text is a failure instead, and resolveFrom goes on to the next
// source.
ReadResult<QStringList> readHostList(const nlohmann::json& data) {
  if (!data.is_array()) return QStringList{};
  QStringList hosts;
  for (const auto& entry : data) {
    auto host = readText(entry);
    if (!host) return std::unexpected(host.error());
    hosts.push_back(*host);
  }
  return hosts;
}
}  // namespace

void ApiClient::postResolve(const QString& host, QObject* context, ApiHandler<QStringList> done) {
  nlohmann::ordered_json body;
  body["device_info"] = deviceInfoJson(device_);
  send(ApiMethod::Post, host, QStringLiteral("/domain/resolve"), body, context,
       [done = std::move(done)](std::expected<nlohmann::json, KException> answer) {
         if (!answer) return done(std::unexpected(answer.error()));
         done(parseEnvelope<QStringList>(*answer, readHostList));
       });
}

void ApiClient::resolveHosts(QObject* context, std::function<void(bool)> done) {
  QStringList sources;
  if (auto saved = preferences_.readResolveHost(); saved && !saved->isEmpty()) sources.push_back(*saved);
  sources.push_back(options_.hosts.resourceHost);
  sources.push_back(options_.hosts.resolveHost);
  resolveFrom(sources, std::nullopt, context, std::move(done));
}

// Asks one source per call and calls itself with the rest, so it ends after at most one request
// for each. `last` is the latest answer that could be read; a failure leaves it as it was. Codes
// 500, a failure, then 0 install the third source's list.
void ApiClient::resolveFrom(QStringList sources, std::optional<ApiResponse<QStringList>> last, QObject* context,
                            std::function<void(bool)> done) {
  if (sources.isEmpty() || (last && last->code == 0)) {
    const bool installed = last && last->code == 0 && last->data && installHosts(*last->data);
    return done(installed);
  }
  const QString source = sources.takeFirst();
  QPointer<QObject> guard(context);
  const bool guarded = context != nullptr;
  postResolve(source, context, [this, sources, last, guard, guarded, done](ApiResult<QStringList> answer) {
    if (guarded && !guard) return;
    resolveFrom(sources, answer ? std::optional(*answer) : last, guard.data(), done);
  });
}

// Every entry is checked before anything changes, so one bad address leaves the hosts and the
// preferences as they were.
bool ApiClient::installHosts(const QStringList& hosts) {
  if (hosts.isEmpty()) return false;
  for (const auto& host : hosts)
    if (!isHttpsHostAddress(host)) return false;
  backupHosts_ = hosts;
  currentHost_ = hosts.front();
  preferences_.saveBackupHosts(hosts);
  preferences_.saveMainHost(currentHost_);
  return true;
}

}  // namespace kelvra::ui
