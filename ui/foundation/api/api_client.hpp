// The account API client: the current host and its backups, the pins, the device, and
// one request path under every endpoint (body crypto, TLS with the client certificate
// and the pin check, time-outs, the envelope and the failure kinds), withRetry with host
// rotation and host resolution.
//
// One per process, made at start-up with the preferences, the settings and the device.
// Everything runs on the thread that owns it (the interface's event loop). A call made
// with a context object answers only while that object lives: an answer for a page that
// has gone is dropped, and a retry loop stops there.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include "ui/foundation/api/api_preferences.hpp"
#include "ui/foundation/api/api_response.hpp"
#include "ui/foundation/api/api_settings.hpp"
#include "ui/foundation/api/device.hpp"

class QNetworkAccessManager;

namespace kelvra::ui {

struct ApiClientOptions {
  HostConstants hosts;
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  QStringList pins;  // the initial pins (KELVRA_API_PINS)
  // Connect and receive time-outs of each request (the longest silence allowed).
  std::chrono::milliseconds timeout{5000};
  // The whole call, however the bytes trickle in.
  std::chrono::milliseconds deadline{15000};
  // The largest answer body taken; the biggest real answers (line lists, site
  // settings) are tens of kilobytes.
  qint64 maxAnswerBytes = 4 * 1024 * 1024;
};

enum class ApiMethod { Post, Put };

class ApiClient : public QObject {
  Q_OBJECT
 public:
  // initApiClient: the host constants, current host := the IP host, the device, then
  // the saved backups ("backuph") and the saved current host ("mainh").
  ApiClient(ApiPreferences& preferences, ApiClientOptions options, Device device, QObject* parent = nullptr);
  ~ApiClient() override;

  const QString& channel() const { return options_.hosts.channel; }
  const QString& webSite() const { return options_.hosts.webSite; }
  const QString& resourceHost() const { return options_.hosts.resourceHost; }
  const QString& resolveHost() const { return options_.hosts.resolveHost; }
  const QString& currentHost() const { return currentHost_; }
  const QStringList& backupHosts() const { return backupHosts_; }
  const QStringList& pins() const { return pins_; }
  // Replaces the pins whole (each login answer's "finger"). A change drops the kept
  // connections: Qt lets a connection keep the certificate errors it was told to
  // ignore, so one accepted under the old pins would otherwise go on being used.
  void setPins(const QStringList& pins);
  const Device& device() const { return device_; }
  void setDeviceId(const QString& id) { device_.did = id; }
  const QString& appVersion() const { return device_.appVersion; }
  // The TLS configuration of account requests (client certificate, extra anchors).
  const QSslConfiguration& sslConfiguration() const { return options_.tls; }

  using RawHandler = std::function<void(std::expected<nlohmann::json, KException>)>;
  // One request to host + path with the encrypted body. Answers the decrypted envelope
  // JSON, netErr (transport, TLS refused, status outside 200-299, an answer that does
  // not decrypt or parse, one larger than maxAnswerBytes, a call past its deadline or
  // silent for longer than the time-out), serverInnerErr (a status of 201-299) or
  // clientInnerErr.
  void send(ApiMethod method, const QString& host, const QString& path, const nlohmann::ordered_json& body,
            QObject* context, RawHandler done);

  // postRequest / putRequest to the current host, answer read by `reader`.
  template <class T>
  void request(ApiMethod method, const QString& path, const nlohmann::ordered_json& body, DataReader<T> reader,
               QObject* context, ApiHandler<T> done) {
    send(method, currentHost_, path, body, context,
         [reader = std::move(reader), done = std::move(done)](std::expected<nlohmann::json, KException> answer) {
           if (!answer) return done(std::unexpected(answer.error()));
           done(parseEnvelope<T>(*answer, reader));
         });
  }

  // Runs `call` (which builds and sends one request for the current host) up to `tries`
  // times. An answer ends it, whatever its code. A netErr rotates the host, or, with no
  // backup left, resolves hosts before the next try; every failure uses up a try. When
  // none is left: noneHostErr.
  template <class T>
  void withRetry(int tries, std::function<void(ApiHandler<T>)> call, QObject* context, ApiHandler<T> done) {
    if (tries <= 0) return done(std::unexpected(KException::noneHostErr));
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    call([this, tries, call, guard, guarded, done](ApiResult<T> result) {
      if (result) return done(std::move(result));
      auto next = [this, tries, call, guard, guarded, done] {
        if (guarded && !guard) return;
        withRetry<T>(tries - 1, call, guard.data(), done);
      };
      if (result.error() == KException::netErr && !rotateHost())
        return resolveHosts(guard.data(), [next](bool) { next(); });
      next();
    });
  }

  // Drops the current host from the backups, then makes the last backup current and
  // saves it as "mainh". False when no backup is left.
  bool rotateHost();
  // Asks "/domain/resolve" of the saved resolve host, the resource host and the resolve
  // host in turn, until one answers code 0. A non-empty list of https addresses becomes
  // the backups (saved as "backuph"), its first entry the current host ("mainh"); answers
  // whether that happened. Never fails.
  void resolveHosts(QObject* context, std::function<void(bool)> done);
  // POST "/domain/resolve" {"device_info"} to `host`: a list of texts.
  void postResolve(const QString& host, QObject* context, ApiHandler<QStringList> done);

 private:
  QNetworkAccessManager& managerFor(const QString& host);
  void resolveFrom(QStringList sources, std::optional<ApiResponse<QStringList>> last, QObject* context,
                   std::function<void(bool)> done);
  bool installHosts(const QStringList& hosts);

  ApiPreferences& preferences_;
  ApiClientOptions options_;
  Device device_;
  QString currentHost_;
  QStringList backupHosts_;
  QStringList pins_;
  QHash<QString, QNetworkAccessManager*> managers_;
};

// The options the deployment settings give (apiSettingsFromEnvironment, then the TLS
// files read by apiSslConfiguration), or the text of the first unusable setting.
std::expected<ApiClientOptions, QString> apiClientOptionsFromEnvironment();

// The https address without trailing "/" followed by `path`.
QString requestUrl(const QString& host, const QString& path);

}  // namespace kelvra::ui
