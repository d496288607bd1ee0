// The loading overlay: one notice at a time, drawn inside the window above every page
// and dialog. A newer notice replaces the one on screen; dismiss() closes whichever is
// showing, dismiss(token) only the caller's own.
//
//   kind        look                               stays
//   Progress    spinning indicator and the text    until dismissed or replaced
//   Info        information icon and the text      2 s
//   ShortError  cross icon and the text            2 s
//   Error       "!" in a circle and the text       until tapped, dismissed or replaced
//   Success     check mark and the text            2 s, unless the caller gives a time
//   Toast       the text alone                     2 s
//
// Texts are shown as plain text.
#pragma once

#include "ui/foundation/common/scheduler.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace kelvra::ui {

enum class NoticeKind { Progress, Info, ShortError, Error, Success, Toast };

struct NoticeOptions {
  std::optional<int> durationMs;  // overrides the kind's own time
  std::optional<bool> tapCloses;  // default: only the error notice closes on a tap
  bool mask = false;              // a dark mask under the notice that takes every tap
};

using NoticeToken = quint64;

class LoadingOverlay : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShortNoticeMs = 2000;

  // `scheduler` runs the notices' time limits (the overlay does not own it).
  LoadingOverlay(Scheduler& scheduler, QWidget* parent);

  NoticeToken showNotice(NoticeKind kind, const QString& text, NoticeOptions options = {});
  void dismiss();
  // Closes the notice only when `token` is the one showing; true when it did.
  bool dismiss(NoticeToken token);

  bool isShowing() const { return current_.has_value(); }
  std::optional<NoticeKind> currentKind() const;
  QString currentText() const;
  std::optional<NoticeToken> currentToken() const;

 signals:
  void noticeClosed(kelvra::ui::NoticeToken token);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Current {
    NoticeToken token;
    NoticeKind kind;
    QString text;
    bool tapCloses;
    bool mask;
    std::optional<Scheduler::TaskId> expiry;
  };
  void close();
  void layoutCard();
  QRect cardRect() const;
  void paintIcon(QPainter& painter, QRect box) const;

  Scheduler& scheduler_;
  std::optional<Current> current_;
  NoticeToken next_token_ = 1;
  QLabel* label_;
  QTimer* spinner_;
  int spin_angle_ = 0;
};

// The overlay of the window that `widget` stands in (set up by the app window).
LoadingOverlay* loadingOverlayOf(const QWidget* widget);

}  // namespace kelvra::ui
