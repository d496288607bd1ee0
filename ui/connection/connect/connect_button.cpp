#include "ui/connection/connect/connect_button.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/foundation_texts.hpp"

#include <QPainter>

namespace kelvra::ui {

namespace ct = connection_texts;

QString connectButtonImage(KelvraStatus status) {
  switch (status) {
    case KelvraStatus::Connecting: return QStringLiteral("assets/images/btn_kelvra_connecting.svg");
    case KelvraStatus::Connected: return QStringLiteral("assets/images/btn_kelvra_connected.svg");
    case KelvraStatus::Idle:
    case KelvraStatus::DisConnecting: break;
  }
  return QStringLiteral("assets/images/btn_kelvra_idle.svg");
}

ConnectButton::ConnectButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("connectButton"));
  setFixedSize(256, 256);
  setCursor(Qt::PointingHandCursor);
  setStatus(KelvraStatus::Idle);
}

void ConnectButton::setStatus(KelvraStatus status) {
  status_ = status;
  const QString text = caption();
  setAccessibleName(text.isEmpty() ? foundation_texts::connect.text() : text);
  update();
}

QString ConnectButton::caption() const {
  switch (status_) {
    case KelvraStatus::Connecting: return ct::connecting.text();
    case KelvraStatus::Connected: return ct::connected.text();
    case KelvraStatus::Idle:
    case KelvraStatus::DisConnecting: break;
  }
  return {};
}

void ConnectButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawPixmap(rect(), assetPixmap(connectButtonImage(status_), size()));
  const QString text = caption();
  if (text.isEmpty()) return;
  QFont font = painter.font();
  font.setPixelSize(20);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(status_ == KelvraStatus::Connected ? QColor(76, 175, 80) : QColor(33, 150, 243));
  if (status_ == KelvraStatus::Connected) {
    // Readable on the filled connected image.
    QRect box = painter.fontMetrics().boundingRect(text).adjusted(-10, -4, 10, 4);
    box.moveCenter(rect().center());
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(box, 8, 8);
    painter.setPen(QColor(76, 175, 80));
  }
  painter.drawText(rect(), Qt::AlignCenter, text);
}

}  // namespace kelvra::ui
