/*
 * Draws packaged SVG files into pixmaps and opens the same resources as icons or raw bytes.
 * Pixmaps go through QPixmapCache, keyed by path, size and screen ratio, so later calls share a
 * rendering while it stays cached. A missing image's transparent pixmap is cached too.
 */
#include "ui/foundation/common/asset_image.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <optional>

namespace kelvra::ui {
namespace {

QString resourcePath(const QString& path) { return QStringLiteral(":/") + path; }

QPixmap renderedAsset(const QString& path, QSize size, qreal ratio) {
  // Physical pixels: 24x24 at ratio 1.5 allocates 36x36. Setting the ratio lets the painter work
  // in logical units, so the drawing below uses the unscaled size.
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(resourcePath(path));
  if (!renderer.isValid()) return pixmap;
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

}  // namespace

QPixmap assetPixmap(const QString& path, QSize size) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  // A list shows one picture on hundreds of rows: they share one rendering.
  const QString key =
      QStringLiteral("kelvra-asset:%1:%2x%3@%4").arg(path).arg(size.width()).arg(size.height()).arg(ratio);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  pixmap = renderedAsset(path, size, ratio);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QIcon assetIcon(const QString& path) { return QIcon(resourcePath(path)); }

std::optional<QByteArray> assetBytes(const QString& path) {
  QFile file(resourcePath(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace kelvra::ui
