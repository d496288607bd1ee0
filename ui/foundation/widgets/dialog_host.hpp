// Dialogs and bottom sheets, drawn inside the window over a dark mask (never a nested
// event loop). Each open dialog is one layer covering the window; the newest is on top.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace kelvra::ui {

enum class DialogPlacement { Centre, BottomSheet };

struct DialogOptions {
  DialogPlacement placement = DialogPlacement::Centre;
  bool tapOutsideCloses = false;
};

class DialogHost : public QObject {
  Q_OBJECT
 public:
  // Layers are children of `window` and follow its size.
  explicit DialogHost(QWidget* window);

  // Shows `content` (the host takes it) above the pages and earlier dialogs.
  void open(QWidget* content, DialogOptions options = {});
  // Closes the dialog holding `content`; false when it is not open.
  bool close(QWidget* content);
  // Closes the newest dialog; false when none is open.
  bool closeTop();
  bool hasDialog() const { return !layers_.empty(); }
  QWidget* topContent() const;
  int count() const { return static_cast<int>(layers_.size()); }

 signals:
  void dialogClosed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  std::vector<QPointer<QWidget>> layers_;
};

// The host of the window that `widget` stands in (set up by the app window).
DialogHost* dialogHostOf(const QWidget* widget);
void setDialogHost(QWidget* window, DialogHost* host);

}  // namespace kelvra::ui
