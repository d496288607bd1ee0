/*
 * Draws the connect button entirely from its stored status, which picks both the background image
 * and the caption. Setting a status refreshes the accessible name and schedules a repaint, and
 * painting reads the status again, so image and caption cannot disagree.
 */
#include "ui/connection/connect/connect_button.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QPainter>

namespace kelvra::ui {

namespace ct = connection_texts;

// Idle and DisConnecting leave the switch and share the idle image.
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

// The status is stored first because caption() reads it. Idle and DisConnecting have no caption,
// so the accessible name then falls back to the connect text and a screen reader still has
// something to say.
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
  painter.setFont(style::font(style::TextRole::Title, style::Weight::Strong));
  // Every caption sits on the same pill, readable on any of the images.
  QRect box = painter.fontMetrics().boundingRect(text).adjusted(-14, -6, 14, 6);
  // boundingRect() is placed relative to the text origin, so the pill has to be moved to the
  // button's centre.
  box.moveCenter(rect().center());
  painter.setBrush(colors::onImage);
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
  // The pill was filled with NoPen, so drawing the caption needs a pen again.
  painter.setPen(status_ == KelvraStatus::Connected ? colors::success : colors::primary);
  painter.drawText(rect(), Qt::AlignCenter, text);
}

}  // namespace kelvra::ui
