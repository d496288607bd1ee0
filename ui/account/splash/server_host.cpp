/*
 * Reduces a typed server address to its host and port, checks both, and puts the https scheme back
 * in front in one fixed spelling.
 */
#include "ui/account/splash/server_host.hpp"

#include <QRegularExpression>

namespace kelvra::ui {

std::optional<QString> normalizedServerHost(const QString& typed) {
  QString host = typed.trimmed();
  static const QString kScheme = QStringLiteral("https://");
  if (host.startsWith(kScheme, Qt::CaseInsensitive)) {
    host = host.mid(kScheme.size());
    // A slash is dropped only after a typed scheme; "api.example.com/" alone fails the pattern.
    if (host.endsWith(QLatin1Char('/'))) host.chop(1);
  }
  static const QRegularExpression kHostPort(
      QStringLiteral("^([A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+)"
                     "(?::([0-9]{1,5}))?$"));
  const auto match = kHostPort.match(host);
  if (!match.hasMatch()) return std::nullopt;
  if (match.hasCaptured(2)) {
    // Five digits reach 99999, so the range needs its own check: 70000 is refused here.
    const int port = match.captured(2).toInt();
    if (port < 1 || port > 65535) return std::nullopt;
  }
  return kScheme + host;
}

}  // namespace kelvra::ui
