#include "ui/foundation/common/asset_image.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <optional>

namespace kelvra::ui {
namespace {

QString resourcePath(const QString& path) { return QStringLiteral(":/") + path; }

}  // namespace

QPixmap assetPixmap(const QString& path, QSize size) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(resourcePath(path));
  if (!renderer.isValid()) return pixmap;
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

QIcon assetIcon(const QString& path) { return QIcon(resourcePath(path)); }

std::optional<QByteArray> assetBytes(const QString& path) {
  QFile file(resourcePath(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace kelvra::ui
