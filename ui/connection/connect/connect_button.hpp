// The circular connect button: a 256 x 256 image by status with a caption over it.
// It is enabled in every status; a tap reports the status it showed.
#pragma once

#include "ui/foundation/bridge/connection_state.hpp"

#include <QAbstractButton>

namespace kelvra::ui {

class ConnectButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ConnectButton(QWidget* parent = nullptr);

  void setStatus(KelvraStatus status);
  KelvraStatus status() const { return status_; }
  // The caption over the image ("" when none).
  QString caption() const;
  QSize sizeHint() const override { return {256, 256}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  KelvraStatus status_ = KelvraStatus::Idle;
};

// The image asset of a status.
QString connectButtonImage(KelvraStatus status);

}  // namespace kelvra::ui
