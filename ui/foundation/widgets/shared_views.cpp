/*
 * Assembles views for several pages from the message dialog, the dialog host, the loading overlay
 * and the host services. openLinkDialog() and copyToClipboard() find the host or overlay through
 * the window of the context widget: without a host no dialog opens, and without an overlay the
 * text still goes to the clipboard but no notice appears. The message bubble and its header are
 * mirrored by one flag, rightHand, which also picks the colours.
 */
#include "ui/foundation/widgets/shared_views.hpp"

#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/common/host_services.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvra::ui {
namespace {

// A bubble with three rounded corners; the square one is top-right on the right-hand
// side and top-left on the left.
class Bubble : public QWidget {
 public:
  Bubble(const QString& content, bool rightHand, QWidget* parent) : QWidget(parent), right_hand_(rightHand) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* text = new QLabel(content, this);
    text->setObjectName(QStringLiteral("bubbleText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAccessibleName(content);
    style::setText(text, {style::TextRole::Label, rightHand ? colors::onBrand : colors::text});
    layout->addWidget(text);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    constexpr qreal radius = 15;
    constexpr qreal d = 2 * radius;
    QPainterPath path;
    // The outline runs clockwise from the left or top-left. arcTo() measures angles anticlockwise
    // from three o'clock, so each sweep of -90 rounds one corner clockwise inside a 30x30 box.
    if (right_hand_) {
      path.moveTo(r.left(), r.top() + radius);
      path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
      path.lineTo(r.topRight());
    } else {
      path.moveTo(r.topLeft());
      path.lineTo(r.right() - radius, r.top());
      path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    }
    // Fits both branches: the right-hand one stops in the top-right corner, the other 15 below it,
    // and from either the line goes straight down the right edge.
    path.lineTo(r.right(), r.bottom() - radius);
    path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    path.lineTo(r.left() + radius, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    // The last arc ends on the left edge, so closing draws that edge up to the starting point.
    path.closeSubpath();
    painter.fillPath(path, right_hand_ ? colors::primary : colors::incomingBubble);
  }

 private:
  bool right_hand_;
};

class HeaderIcon : public QWidget {
 public:
  explicit HeaderIcon(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors::mutedText);
    painter.drawEllipse(QRectF(6, 2, 8, 8));
    // Only the upper half of the ellipse is drawn, from y 11 to 18; its full box reaches 25,
    // beyond the 20 high widget.
    painter.drawPie(QRectF(2, 11, 16, 14), 0, 180 * 16);
  }
};

}  // namespace

void openLinkDialog(QWidget* context, const LinkDialogSpec& spec) {
  auto* host = dialogHostOf(context);
  // Checked before the dialog is created, because the dialog has no parent until the host takes
  // it.
  if (!host) return;
  // The cancel button gets an empty action, as its handler needs the dialog pointer that exists
  // only after construction; it is connected below. The link is copied into its action because
  // spec is only a reference and the click comes later.
  auto* dialog = new MessageDialog(
      spec.objectName, {}, spec.title, spec.text,
      {DialogButton{QStringLiteral("linkDialogCancel"), spec.cancelLabel, DialogButtonStyle::Plain, {}},
       DialogButton{QStringLiteral("linkDialogOpen"), spec.linkLabel, DialogButtonStyle::Accent,
                    [link = spec.link] { hostServices().openInBrowser(link); }}});
  QPointer<MessageDialog> guard(dialog);
  QObject::connect(dialog->button(QStringLiteral("linkDialogCancel")), &QPushButton::clicked, dialog, [host, guard] {
    // A second click before the deferred deletion does nothing, since close() no longer finds the
    // dialog.
    if (guard) host->close(guard);
  });
  host->open(dialog, {DialogPlacement::Centre, true});
}

CopyRow::CopyRow(const QString& objectName, QWidget* valueView, const QString& text, QWidget* parent)
    : QWidget(parent) {
  setObjectName(objectName);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  // The row becomes the parent of the value view and deletes it along with itself.
  valueView->setParent(this);
  row->addWidget(valueView);
  auto* button = new QPushButton(buttonText(foundation_texts::copyLabel.text()), this);
  button->setObjectName(objectName + QStringLiteral("Copy"));
  button->setAccessibleName(foundation_texts::copyLabel.text());
  style::setButton(button, {style::ButtonKind::Link, style::ButtonShape::Rounded, sizes::iconButton});
  style::setCopyIcon(button);
  // The completion callback is empty, so this button shows no notice, unlike copyToClipboard().
  connect(button, &QPushButton::clicked, this, [text] { hostServices().setClipboardText(text, [] {}); });
  row->addWidget(button);
  // The trailing stretch keeps the value and its button together at the left.
  row->addStretch();
}

void copyToClipboard(QWidget* context, const QString& text) {
  // The page may be gone by the time the clipboard reports back; the guard is null then and the
  // notice is dropped.
  QPointer<QWidget> guard(context);
  hostServices().setClipboardText(text, [guard] {
    if (!guard) return;
    if (auto* overlay = loadingOverlayOf(guard))
      overlay->showNotice(NoticeKind::Success, foundation_texts::copied.text());
  });
}

MessageBubble::MessageBubble(const QString& time, const QString& content, bool rightHand, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("messageBubble"));
  setAccessibleName(content);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* header = new QHBoxLayout;
  auto* timeLabel = new QLabel(time, this);
  timeLabel->setObjectName(QStringLiteral("bubbleTime"));
  timeLabel->setTextFormat(Qt::PlainText);
  style::setText(timeLabel, {style::TextRole::Small, colors::mutedText});

  auto* icon = new HeaderIcon(this);
  // The icon stands at the outer edge with the time 10 further in, and the stretch fills the
  // opposite side.
  if (rightHand) {
    header->addStretch();
    header->addWidget(timeLabel);
    header->addSpacing(10);
    header->addWidget(icon);
  } else {
    header->addWidget(icon);
    header->addSpacing(10);
    header->addWidget(timeLabel);
    header->addStretch();
  }
  column->addLayout(header);
  column->addWidget(new Bubble(content, rightHand, this));
}

}  // namespace kelvra::ui
