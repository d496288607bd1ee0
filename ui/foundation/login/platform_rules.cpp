#include "ui/foundation/login/platform_rules.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <memory>

namespace kelvra::ui {

namespace {

constexpr qsizetype kVersionLimit = 64;

bool isHttps(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// One download in flight: the reply streams into a save file while the digest grows.
struct RuleDownload {
  std::unique_ptr<QSaveFile> file;
  QCryptographicHash digest{QCryptographicHash::Md5};
  bool write_failed = false;
};

}  // namespace

std::optional<QString> fileMd5(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QCryptographicHash digest(QCryptographicHash::Md5);
  if (!digest.addData(&file)) return std::nullopt;
  return QString::fromLatin1(digest.result().toHex());
}

bool platformRulesOutdated(const QString& rule_dir, const QString& md5) {
  if (md5.isEmpty()) return false;
  const auto local = fileMd5(QDir(rule_dir).filePath(kPlatformRuleFile));
  return !local || local->compare(md5, Qt::CaseInsensitive) != 0;
}

QString ruleDownloadErrorText(RuleDownloadError error) {
  switch (error) {
    case RuleDownloadError::NotHttps: return QStringLiteral("the rule address is not https");
    case RuleDownloadError::Network: return QStringLiteral("the rule download failed");
    case RuleDownloadError::Status: return QStringLiteral("the rule server did not answer 200");
    case RuleDownloadError::Digest: return QStringLiteral("the downloaded rules do not match their digest");
    case RuleDownloadError::Write: break;
  }
  return QStringLiteral("the rule file could not be written");
}

void syncPlatformRules(QNetworkAccessManager& network, const QUrl& url, const QString& md5, const QString& rule_dir,
                       const RuleDownloadOptions& options,
                       std::function<void(std::expected<void, RuleDownloadError>)> done) {
  auto finish = [&network, done = std::move(done)](std::expected<void, RuleDownloadError> outcome) {
    QTimer::singleShot(0, &network, [done, outcome] { done(outcome); });
  };
  if (!isHttps(url)) return finish(std::unexpected(RuleDownloadError::NotHttps));
  auto download = std::make_shared<RuleDownload>();
  QDir().mkpath(rule_dir);
  download->file = std::make_unique<QSaveFile>(QDir(rule_dir).filePath(kPlatformRuleFile));
  if (!download->file->open(QIODevice::WriteOnly)) return finish(std::unexpected(RuleDownloadError::Write));

  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setTransferTimeout(static_cast<int>(options.transfer_timeout.count()));
  if (options.tls) request.setSslConfiguration(*options.tls);
  QNetworkReply* reply = network.get(request);
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    if (isHttps(target)) emit reply->redirectAllowed();
    else reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, download] {
    const QByteArray bytes = reply->readAll();
    download->digest.addData(bytes);
    if (download->file->write(bytes) != bytes.size()) download->write_failed = true;
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, download, md5, finish] {
    reply->deleteLater();
    if (reply->isOpen()) {
      const QByteArray rest = reply->readAll();
      download->digest.addData(rest);
      if (download->file->write(rest) != rest.size()) download->write_failed = true;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::optional<RuleDownloadError> failure;
    if (status.isValid() && status.toInt() != 200 && status.toInt() != 206) failure = RuleDownloadError::Status;
    else if (reply->error() != QNetworkReply::NoError) failure = RuleDownloadError::Network;
    else if (QString::fromLatin1(download->digest.result().toHex()).compare(md5, Qt::CaseInsensitive) != 0)
      failure = RuleDownloadError::Digest;
    else if (download->write_failed) failure = RuleDownloadError::Write;
    if (failure) {
      download->file->cancelWriting();
      download->file->commit();  // discards the temporary file; the old rules stay
      return finish(std::unexpected(*failure));
    }
    if (!download->file->commit()) return finish(std::unexpected(RuleDownloadError::Write));
    finish({});
  });
}

bool isSafeConfigVersion(const QString& version) {
  if (version.isEmpty() || version.size() > kVersionLimit || version.contains(QLatin1String(".."))) return false;
  for (const QChar c : version) {
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'.' || c == u'_' || c == u'-';
    if (!allowed) return false;
  }
  return true;
}

std::optional<QString> systemConfPath(const QString& root, const QString& version) {
  if (!isSafeConfigVersion(version)) return std::nullopt;
  return QDir(root).filePath(QStringLiteral("conf/sys_conf_%1.conf").arg(version));
}

}  // namespace kelvra::ui
