// The packaged art: every image under "assets/images/" is an SVG in the interface's
// resources (":/assets/..."), drawn at the size asked for.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

namespace kelvra::ui {

// `path` is the asset's name, e.g. "assets/images/head.svg". A missing asset gives a
// transparent pixmap of the size.
QPixmap assetPixmap(const QString& path, QSize size);
QIcon assetIcon(const QString& path);
// The raw bytes of any packaged asset (rule files, documents), or nothing.
std::optional<QByteArray> assetBytes(const QString& path);

}  // namespace kelvra::ui
