/*
 * Stacks dialogs inside one window, each as a mask widget that covers the window and has the
 * content as its child. open() appends the new layer to layers_, so the back of the vector is the
 * newest; close() finds a layer by its content pointer, removes it and schedules its deletion,
 * which takes the content along. The host filters the window's events to lay the layers out again
 * on a resize, and is stored as a window property so that widgets inside can reach it.
 */
#include "ui/foundation/widgets/dialog_host.hpp"

#include "ui/foundation/common/enter_keys.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kelvra::ui {
namespace {

constexpr char kHostProperty[] = "kelvraDialogHost";

class DialogLayer : public QWidget {
 public:
  DialogLayer(QWidget* window, QWidget* content, DialogOptions options, std::function<void()> onTapOutside)
      : QWidget(window), content_(content), options_(options), on_tap_outside_(std::move(onTapOutside)) {
    setObjectName(QStringLiteral("dialogMask"));
    setAccessibleName(foundation_texts::dialogMask.text());
    // The content must be a child before place() runs, since its geometry is given in the layer's
    // coordinates.
    content_->setParent(this);
    place();
  }

  QWidget* content() const { return content_; }

  void place() {
    setGeometry(parentWidget()->rect());
    const QSize hint = content_->sizeHint().boundedTo(size());
    if (options_.placement == DialogPlacement::BottomSheet) {
      // heightForWidth() is not positive for content whose height does not depend on its width;
      // the size hint is used then. In a window 800 high the sheet gets at most 720, and one 300
      // high starts at y 500.
      const int height = std::min(
          content_->heightForWidth(width()) > 0 ? content_->heightForWidth(width()) : hint.height(), height_limit());
      content_->setGeometry(0, this->height() - height, width(), height);
    } else {
      // The window limit wins over the minimum of 320: a hint of 200 becomes 320 in a window 1000
      // wide, but 300 in one 340 wide.
      const int width = std::min(std::max(hint.width(), 320), this->width() - 40);
      const int height = content_->hasHeightForWidth() ? content_->heightForWidth(width) : hint.height();
      QRect box(0, 0, width, std::min(height, this->height() - 40));
      box.moveCenter(rect().center());
      content_->setGeometry(box);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), colors::scrim);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Accepting the press keeps it from travelling on to the window below. Presses that the
    // content ignores also arrive here, which is why the position is checked.
    event->accept();
    if (options_.tapOutsideCloses && !content_->geometry().contains(event->position().toPoint())) on_tap_outside_();
  }

 private:
  int height_limit() const { return height() * 9 / 10; }

  QWidget* content_;
  DialogOptions options_;
  std::function<void()> on_tap_outside_;
};

}  // namespace

DialogHost::DialogHost(QWidget* window) : QObject(window), window_(window) {
  window_->installEventFilter(this);
  setDialogHost(window, this);
}

void DialogHost::open(QWidget* content, DialogOptions options) {
  auto* layer = new DialogLayer(window_, content, options, [this, content] { close(content); });
  // Enter presses the dialog's focused button (a dialog with a field adds its own submit).
  pressOnEnter(content);
  layers_.emplace_back(layer);
  layer->show();
  layer->raise();
  // The loading overlay stays above dialogs.
  for (auto* child : window_->findChildren<QWidget*>(QStringLiteral("loadingOverlay"), Qt::FindDirectChildrenOnly))
    child->raise();
  content->setFocus();
}

bool DialogHost::close(QWidget* content) {
  for (auto it = layers_.begin(); it != layers_.end(); ++it) {
    auto* layer = static_cast<DialogLayer*>(it->data());
    if (layer && layer->content() == content) {
      // The layer leaves the list before the signal, so a slot that asks hasDialog() or count()
      // gets the state after closing.
      layers_.erase(it);
      layer->hide();
      // Deletion is deferred because close() can be running inside the layer's own mouse handler
      // or a click on one of its buttons.
      layer->deleteLater();
      emit dialogClosed();
      return true;
    }
  }
  return false;
}

bool DialogHost::closeTop() {
  if (layers_.empty()) return false;
  return close(static_cast<DialogLayer*>(layers_.back().data())->content());
}

QWidget* DialogHost::topContent() const {
  return layers_.empty() ? nullptr : static_cast<DialogLayer*>(layers_.back().data())->content();
}

bool DialogHost::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed, not consumed. A layer destroyed elsewhere leaves a null QPointer,
  // which is skipped.
  if (watched == window_ && event->type() == QEvent::Resize)
    for (const auto& layer : layers_)
      if (layer) static_cast<DialogLayer*>(layer.data())->place();
  return QObject::eventFilter(watched, event);
}

DialogHost* dialogHostOf(const QWidget* widget) {
  if (!widget) return nullptr;
  // A window without the property yields an invalid QVariant, which converts to a null pointer.
  return widget->window()->property(kHostProperty).value<DialogHost*>();
}

void setDialogHost(QWidget* window, DialogHost* host) { window->setProperty(kHostProperty, QVariant::fromValue(host)); }

}  // namespace kelvra::ui
