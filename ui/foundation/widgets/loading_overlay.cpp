/*
 * Shows one notice at a time on a widget that covers its parent, painting the card and icon itself
 * and leaving the text to a child label. current_ holds the notice's state and is empty while
 * nothing shows. showNotice() replaces it and may schedule an expiry; expiry, taps and callers all
 * end in dismiss(token), which clears the state through close() and then reports it. Tokens count
 * upwards, so a late timer or caller cannot close a newer notice. The painted card and the label
 * both take their place from cardRect(), so layoutCard() has to follow a change of text, kind or
 * parent size.
 */
#include "ui/foundation/widgets/loading_overlay.hpp"

#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace kelvra::ui {
namespace {

constexpr int kCardWidth = 220;
constexpr int kIconSize = 40;
constexpr int kPadding = 20;

// No value means no time limit.
std::optional<int> ownDuration(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::Progress:
    case NoticeKind::Error: return std::nullopt;
    case NoticeKind::Info:
    case NoticeKind::ShortError:
    case NoticeKind::Success:
    case NoticeKind::Toast: return LoadingOverlay::kShortNoticeMs;
  }
  return std::nullopt;
}

}  // namespace

LoadingOverlay::LoadingOverlay(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), label_(new QLabel(this)), spinner_(new QTimer(this)) {
  // DialogHost::open() finds the overlay by this name to raise it above a new dialog; a different
  // name here would leave it underneath.
  setObjectName(QStringLiteral("loadingOverlay"));
  setAccessibleName(foundation_texts::notice.text());
  label_->setObjectName(QStringLiteral("noticeText"));
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignCenter);
  style::setText(label_, {style::TextRole::Label, colors::onBrand});
  spinner_->setInterval(80);
  connect(spinner_, &QTimer::timeout, this, [this] {
    // Twelve steps of 30 degrees at 80 ms each make one turn in 960 ms.
    spin_angle_ = (spin_angle_ + 30) % 360;
    update();
  });
  if (parent) {
    // loadingOverlayOf() reads this property from the top-level window, so the overlay is found
    // only if its parent is that window.
    parent->setProperty("kelvraLoadingOverlay", QVariant::fromValue(this));
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
  hide();
}

NoticeToken LoadingOverlay::showNotice(NoticeKind kind, const QString& text, NoticeOptions options) {
  if (current_ && current_->expiry) scheduler_.cancel(*current_->expiry);
  // Tokens start at 1, which leaves 0 free to mean that nothing was replaced.
  const NoticeToken replaced = current_ ? current_->token : 0;
  const NoticeToken token = next_token_++;
  current_ = Current{token, kind, text, options.tapCloses.value_or(kind == NoticeKind::Error), options.mask, {}};
  // The caller's time goes before the kind's own: an Error with 5000 closes itself after 5 s, a
  // Progress without a time gets no expiry at all.
  if (const auto duration = options.durationMs ? options.durationMs : ownDuration(kind))
    current_->expiry = scheduler_.after(*duration, [this, token] { dismiss(token); });
  // current_ is already the new notice here, so a slot reading currentToken() gets the new token
  // and not the one reported closed.
  if (replaced) emit noticeClosed(replaced);

  label_->setText(text);
  label_->setAccessibleName(text);
  // Without a mask and without tap-to-close, taps pass through to the page below.
  setAttribute(Qt::WA_TransparentForMouseEvents, !current_->mask && !current_->tapCloses);
  if (kind == NoticeKind::Progress) spinner_->start();
  else spinner_->stop();
  // Needs the new text in the label first, because the card's height depends on how that text
  // wraps.
  layoutCard();
  QWidget::show();
  raise();
  update();
  return token;
}

void LoadingOverlay::dismiss() {
  if (current_) dismiss(current_->token);
}

// The token is taken by value, so it is still valid for the signal after close() has reset
// current_.
bool LoadingOverlay::dismiss(NoticeToken token) {
  if (!current_ || current_->token != token) return false;
  close();
  emit noticeClosed(token);
  return true;
}

void LoadingOverlay::close() {
  if (current_ && current_->expiry) scheduler_.cancel(*current_->expiry);
  current_.reset();
  spinner_->stop();
  hide();
}

std::optional<NoticeKind> LoadingOverlay::currentKind() const {
  return current_ ? std::optional(current_->kind) : std::nullopt;
}
QString LoadingOverlay::currentText() const { return current_ ? current_->text : QString(); }
std::optional<NoticeToken> LoadingOverlay::currentToken() const {
  return current_ ? std::optional(current_->token) : std::nullopt;
}

// Requires a current notice; both callers make sure of that.
void LoadingOverlay::layoutCard() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
  const bool toast = current_->kind == NoticeKind::Toast;
  // The label starts 72 below the card's top (20 padding, 40 icon, 12 gap), or 20 below it for a
  // toast.
  label_->setGeometry(
      cardRect().adjusted(kPadding, toast ? kPadding : kPadding + kIconSize + 12, -kPadding, -kPadding));
}

QRect LoadingOverlay::cardRect() const {
  if (!current_) return {};
  const bool toast = current_->kind == NoticeKind::Toast;
  const int textWidth = kCardWidth - 2 * kPadding;
  // The text is 180 wide (220 less 20 on both sides). With a text height of 20, a toast card is 60
  // high and the other kinds 112, since icon and gap add 52.
  const int textHeight = label_->heightForWidth(textWidth) > 0 ? label_->heightForWidth(textWidth) : 20;
  const int height = kPadding * 2 + textHeight + (toast ? 0 : kIconSize + 12);
  QRect card(0, 0, kCardWidth, height);
  card.moveCenter(rect().center());
  return card;
}

void LoadingOverlay::paintEvent(QPaintEvent*) {
  if (!current_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (current_->mask) painter.fillRect(rect(), colors::scrim);
  const QRect card = cardRect();
  QPainterPath path;
  path.addRoundedRect(card, radius::m, radius::m);
  painter.fillPath(path, colors::toast);
  if (current_->kind != NoticeKind::Toast)
    paintIcon(painter, QRect(card.center().x() - kIconSize / 2, card.top() + kPadding, kIconSize, kIconSize));
}

void LoadingOverlay::paintIcon(QPainter& painter, QRect box) const {
  QPen pen(colors::onBrand, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The inset leaves room for the pen, 3 wide: a box of 40 gives a ring 34 across with a radius of
  // 17.
  const QRectF ring = QRectF(box).adjusted(3, 3, -3, -3);
  const QPointF c = ring.center();
  const qreal r = ring.width() / 2;
  switch (current_->kind) {
    // QPainter counts in sixteenths of a degree, anticlockwise, so the negated angle turns the arc
    // clockwise. The span of 270 leaves a quarter open, which makes the turning visible.
    case NoticeKind::Progress: painter.drawArc(ring, -spin_angle_ * 16, 270 * 16); break;
    case NoticeKind::Info:
      painter.drawEllipse(ring);
      // The round cap turns a single point into a dot as wide as the pen.
      painter.drawPoint(QPointF(c.x(), c.y() - r * 0.45));
      painter.drawLine(QPointF(c.x(), c.y() - r * 0.1), QPointF(c.x(), c.y() + r * 0.5));
      break;
    case NoticeKind::ShortError:
      painter.drawLine(c + QPointF(-r * 0.6, -r * 0.6), c + QPointF(r * 0.6, r * 0.6));
      painter.drawLine(c + QPointF(r * 0.6, -r * 0.6), c + QPointF(-r * 0.6, r * 0.6));
      break;
    case NoticeKind::Error:
      painter.drawEllipse(ring);
      painter.drawLine(QPointF(c.x(), c.y() - r * 0.5), QPointF(c.x(), c.y() + r * 0.1));
      painter.drawPoint(QPointF(c.x(), c.y() + r * 0.45));
      break;
    case NoticeKind::Success:
      painter.drawLine(c + QPointF(-r * 0.6, 0), c + QPointF(-r * 0.15, r * 0.45));
      painter.drawLine(c + QPointF(-r * 0.15, r * 0.45), c + QPointF(r * 0.65, -r * 0.45));
      break;
    case NoticeKind::Toast: break;
  }
}

void LoadingOverlay::mousePressEvent(QMouseEvent* event) {
  // Accepted even when the tap closes nothing, so that a masked notice keeps presses from the
  // page.
  event->accept();
  if (current_ && current_->tapCloses) dismiss(current_->token);
}

bool LoadingOverlay::eventFilter(QObject* watched, QEvent* event) {
  // While nothing shows, a resize is ignored; showNotice() takes the parent's size again anyway.
  if (watched == parentWidget() && event->type() == QEvent::Resize && current_) layoutCard();
  return QWidget::eventFilter(watched, event);
}

LoadingOverlay* loadingOverlayOf(const QWidget* widget) {
  if (!widget) return nullptr;
  return widget->window()->property("kelvraLoadingOverlay").value<LoadingOverlay*>();
}

}  // namespace kelvra::ui
