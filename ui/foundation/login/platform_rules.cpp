/*
 * Keeps the platform rule file in step with a published MD5 digest and builds the path of a cached
 * configuration. A caller can ask platformRulesOutdated first; syncPlatformRules then streams the
 * download into a temporary file while hashing it, and replaces the old rules only when outcomeOf
 * finds nothing wrong. The reply's handlers share one RuleDownload, whose `cut` records why a
 * transfer was stopped. The result arrives later through `done`.
 */
#include "ui/foundation/login/platform_rules.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslKey>
#include <QTimer>

#include <memory>

#include "ui/foundation/storage/owned_file.hpp"

namespace kelvra::ui {

namespace {

// Counted in QChar units.
constexpr qsizetype kVersionLimit = 64;
// Larger than any download is let become (RuleDownloadOptions::max_bytes).
constexpr qint64 kRuleFileLimit = 64 * 1024 * 1024;

// Applied to the first address and again to each redirect target. An address without a host is
// refused even when its scheme is https.
bool isHttps(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// One download in flight: the reply streams into a temporary file while the digest grows.
struct RuleDownload {
  // Empty until the writer has been opened; resetting it without a commit discards the temporary
  // file.
  std::optional<OwnedFileWriter> file;
  QCryptographicHash digest{QCryptographicHash::Md5};
  qint64 max_bytes = 0;
  // A failed write does not stop the transfer; outcomeOf reports it once the reply has finished.
  bool write_failed = false;
  std::optional<RuleDownloadError> cut;  // why the download was aborted, when it was

  // Takes what has arrived; false (and the reason noted) once the cap is passed.
  bool take(QNetworkReply& reply) {
    const QByteArray bytes = reply.readAll();
    // Tested before anything is hashed or written. With a cap of 100 and 90 bytes written, 10 more
    // are accepted, while 11 would make 101 and are refused whole.
    if (file->written() + bytes.size() > max_bytes) {
      cut = RuleDownloadError::TooLarge;
      return false;
    }
    digest.addData(bytes);
    if (!file->write(bytes)) write_failed = true;
    return true;
  }
};

// Why a finished download cannot replace the rules, if it cannot.
std::optional<RuleDownloadError> outcomeOf(const QNetworkReply& reply, const RuleDownload& download,
                                           const QString& md5) {
  // Comes first because an aborted reply also carries a network error, which would hide the real
  // reason.
  if (download.cut) return download.cut;
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Stands before the error test because Qt reports answers such as 404 as reply errors too.
  // Without any HTTP answer the attribute is invalid and the next test decides. A 206 is let
  // through, and the digest then shows whether the content is whole.
  if (status.isValid() && status.toInt() != 200 && status.toInt() != 206) return RuleDownloadError::Status;
  if (reply.error() != QNetworkReply::NoError) return RuleDownloadError::Network;
  // Letter case in the expected digest does not matter. An empty one can never equal the 32 hex
  // digits, so it ends as Digest.
  if (QString::fromLatin1(download.digest.result().toHex()).compare(md5, Qt::CaseInsensitive) != 0)
    return RuleDownloadError::Digest;
  if (download.write_failed) return RuleDownloadError::Write;
  return std::nullopt;
}

// The anchors and checks of `base`, nothing that identifies this client.
QSslConfiguration withoutClientIdentity(QSslConfiguration tls) {
  tls.setLocalCertificateChain({});
  tls.setPrivateKey(QSslKey());
  return tls;
}

}  // namespace

std::optional<QString> fileMd5(const QString& path) {
  // Reads the whole file into memory, up to 67108864 bytes; a file that cannot be read gives no
  // digest.
  const auto bytes = readOwnedFile(path, kRuleFileLimit);
  if (!bytes) return std::nullopt;
  return QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex());
}

bool platformRulesOutdated(const QString& rule_dir, const QString& md5) {
  // Without a published digest there is nothing to compare, so the local rules count as current
  // even when the file is missing.
  if (md5.isEmpty()) return false;
  const auto local = fileMd5(QDir(rule_dir).filePath(kPlatformRuleFile));
  // A missing or unreadable file counts as outdated.
  return !local || local->compare(md5, Qt::CaseInsensitive) != 0;
}

QString ruleDownloadErrorText(RuleDownloadError error) {
  switch (error) {
    case RuleDownloadError::NotHttps: return QStringLiteral("the rule address is not https");
    case RuleDownloadError::Network: return QStringLiteral("the rule download failed");
    case RuleDownloadError::Status: return QStringLiteral("the rule server did not answer 200");
    case RuleDownloadError::Digest: return QStringLiteral("the downloaded rules do not match their digest");
    case RuleDownloadError::TooLarge: return QStringLiteral("the rule download was larger than allowed");
    case RuleDownloadError::TooSlow: return QStringLiteral("the rule download took longer than allowed");
    case RuleDownloadError::Write: break;
  }
  return QStringLiteral("the rule file could not be written");
}

void syncPlatformRules(QNetworkAccessManager& network, const QUrl& url, const QString& md5, const QString& rule_dir,
                       const RuleDownloadOptions& options,
                       std::function<void(std::expected<void, RuleDownloadError>)> done) {
  // Delivers each outcome from the event loop, so `done` does not run before syncPlatformRules has
  // returned. The network manager is the timer's context: if it is destroyed first, `done` is not
  // called.
  auto finish = [&network, done = std::move(done)](std::expected<void, RuleDownloadError> outcome) {
    QTimer::singleShot(0, &network, [done, outcome] { done(outcome); });
  };
  if (!isHttps(url)) return finish(std::unexpected(RuleDownloadError::NotHttps));
  // Owned jointly by the handlers below, so it lives as long as the reply's connections need it.
  auto download = std::make_shared<RuleDownload>();
  download->max_bytes = options.max_bytes;
  // Opened before the request is sent, so a folder that cannot be written costs no network
  // traffic.
  auto file = OwnedFileWriter::begin(QDir(rule_dir).filePath(kPlatformRuleFile), kSharedReadFile);
  if (!file) return finish(std::unexpected(RuleDownloadError::Write));
  download->file.emplace(std::move(*file));

  QNetworkRequest request(url);
  // With this policy a redirect waits until redirectAllowed is emitted, which the handler below
  // does only for https targets.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  // Limits the time without progress, so a slow trickle of bytes can keep resetting it; the
  // deadline timer bounds the total. Running into this limit is reported as Network, since `cut`
  // stays empty.
  request.setTransferTimeout(static_cast<int>(options.transfer_timeout.count()));
  request.setSslConfiguration(withoutClientIdentity(options.tls.value_or(QSslConfiguration::defaultConfiguration())));
  QNetworkReply* reply = network.get(request);
  // Tied to the reply, so the timer goes away with it. In each handler `cut` is set before abort,
  // because abort can emit finished immediately and outcomeOf must already find the reason.
  QTimer::singleShot(options.deadline, reply, [reply, download] {
    download->cut = RuleDownloadError::TooSlow;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, download] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Refuses early on the announced length. A missing or too small length is still caught by the
    // running count in take.
    if (length.isValid() && length.toLongLong() > download->max_bytes) {
      download->cut = RuleDownloadError::TooLarge;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    if (isHttps(target)) emit reply->redirectAllowed();
    else reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, download] {
    // Once a reason is noted, later data is left unread.
    if (!download->cut && !download->take(*reply)) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, download, md5, finish] {
    // Deferred because this handler belongs to the reply and still uses it below.
    reply->deleteLater();
    // Picks up bytes that readyRead did not announce; they count towards the cap and the digest
    // too, so take may still set `cut` here. An aborted reply is closed and is not read.
    if (reply->isOpen() && !download->cut) download->take(*reply);
    const std::optional<RuleDownloadError> failure = outcomeOf(*reply, *download, md5);
    if (failure) {
      download->file.reset();  // removes the temporary file; the old rules stay
      return finish(std::unexpected(*failure));
    }
    // Reached only after the digest matched and every write succeeded, so a partial file does not
    // take the place of the old rules.
    const auto committed = download->file->commit();
    download->file.reset();
    if (!committed) return finish(std::unexpected(RuleDownloadError::Write));
    finish({});
  });
}

bool isSafeConfigVersion(const QString& version) {
  // The version becomes part of a file name: "1.2.3" passes, while "1..2" and an empty text are
  // refused here and "a/b" fails in the loop below.
  if (version.isEmpty() || version.size() > kVersionLimit || version.contains(QLatin1String(".."))) return false;
  // The ranges are plain ASCII, so accented letters and other scripts are refused as well.
  for (const QChar c : version) {
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'.' || c == u'_' || c == u'-';
    if (!allowed) return false;
  }
  return true;
}

std::optional<QString> systemConfPath(const QString& root, const QString& version) {
  if (!isSafeConfigVersion(version)) return std::nullopt;
  // Only composes the path and creates nothing: root "/data" and version "12" give
  // "/data/conf/sys_conf_12.conf".
  return QDir(root).filePath(QStringLiteral("conf/sys_conf_%1.conf").arg(version));
}

}  // namespace kelvra::ui
