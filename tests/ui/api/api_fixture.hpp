// Shared set-up of the account API tests: a test PKI, test account services on loopback
// (client certificate required), preferences in memory, clients configured like the
// program but with short time-outs, and a way to wait for one call's answer.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tests/support/account_server.hpp"
#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/api/api_tls.hpp"

namespace kelvra::ui::test {

struct ClientSetup {
  bool clientCertificate = true;
  bool trustTestCa = true;
  QStringList pins;
  std::chrono::milliseconds timeout{3000};
};

class ApiFixture {
 public:
  kelvra::test::TestPki pki;
  MemoryApiPreferences preferences;
  std::vector<std::unique_ptr<kelvra::test::AccountServer>> servers;

  // Requests of every server in arrival order, as "<server index> <target>".
  std::vector<std::string> arrivals() {
    std::lock_guard lock(arrivalsMutex_);
    return arrivals_;
  }
  void clearArrivals() {
    std::lock_guard lock(arrivalsMutex_);
    arrivals_.clear();
  }

  // `publicFiles`: a connection without a client certificate may fetch the reports and
  // the files (the platform rules, whose download presents none), as on a deployment;
  // without it the handshake needs the client certificate.
  kelvra::test::AccountServer& addServer(kelvra::test::ServerCert cert = kelvra::test::ServerCert::Trusted,
                                         bool publicFiles = true) {
    const std::size_t index = servers.size();
    kelvra::test::AccountServerOptions options{
        .cert = cert, .require_client_cert = true, .reports_without_client_cert = publicFiles};
    options.on_request = [this, index](const kelvra::test::LoggedRequest& request) {
      std::lock_guard lock(arrivalsMutex_);
      arrivals_.push_back(std::to_string(index) + " " + request.target);
    };
    servers.push_back(std::make_unique<kelvra::test::AccountServer>(pki, options));
    return *servers.back();
  }

  static QString host(const kelvra::test::AccountServer& server) { return QString::fromStdString(server.ip_url()); }

  ApiSettings settings(const ClientSetup& setup = {}) const {
    ApiSettings settings;
    if (setup.clientCertificate) {
      settings.clientCertFile = QString::fromStdString(pki.client.cert.string());
      settings.clientKeyFile = QString::fromStdString(pki.client.key.string());
    }
    if (setup.trustTestCa) settings.caFile = QString::fromStdString(pki.ca.cert.string());
    settings.pins = setup.pins;
    return settings;
  }

  // Client options whose IP host is `ipHost` (the other host constants as given).
  ApiClientOptions options(const QString& ipHost, const ClientSetup& setup = {},
                           const QString& resourceHost = QStringLiteral("https://127.0.0.1:9"),
                           const QString& resolveHost = QStringLiteral("https://127.0.0.1:9")) const {
    ApiClientOptions options;
    options.hosts.ipHost = ipHost;
    options.hosts.resourceHost = resourceHost;
    options.hosts.resolveHost = resolveHost;
    options.hosts.webSite = QStringLiteral("https://www.kelvra.test");
    auto tls = apiSslConfiguration(settings(setup));
    if (!tls) qFatal("%s", qPrintable(tls.error()));
    options.tls = *tls;
    options.pins = setup.pins;
    options.timeout = setup.timeout;
    return options;
  }

  static Device device() {
    Device device;
    device.did = QStringLiteral("did-test");
    device.host = QStringLiteral("pc|0");
    device.platform = FPlatform::win;
    device.version = QStringLiteral("12.0");
    device.appVersion = QStringLiteral("1.0.0");
    device.appSign = QStringLiteral("sign");
    return device;
  }

  // A client whose IP host is `ipHost` (the other host constants as given).
  std::unique_ptr<ApiClient> client(const QString& ipHost, const ClientSetup& setup = {},
                                    const QString& resourceHost = QStringLiteral("https://127.0.0.1:9"),
                                    const QString& resolveHost = QStringLiteral("https://127.0.0.1:9")) {
    return std::make_unique<ApiClient>(preferences, options(ipHost, setup, resourceHost, resolveHost), device());
  }

 private:
  std::mutex arrivalsMutex_;
  std::vector<std::string> arrivals_;
};

// Starts a call and runs the event loop until it answers (or `limit` passes: nothing).
template <class T, class Start>
std::optional<ApiResult<T>> awaitCall(Start start, int limitMs = 30000) {
  std::optional<ApiResult<T>> result;
  QEventLoop loop;
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  start([&](ApiResult<T> answer) {
    result = std::move(answer);
    loop.quit();
  });
  if (!result) loop.exec();
  return result;
}

// The top-level keys of a JSON object text, in their order.
inline QStringList keysOf(const std::string& text) {
  QStringList keys;
  const auto json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!json.is_object()) return keys;
  for (const auto& [key, value] : json.items()) keys.push_back(QString::fromStdString(key));
  return keys;
}

inline QStringList keysOf(const nlohmann::ordered_json& json) { return keysOf(json.dump()); }

}  // namespace kelvra::ui::test
