/*
 * Builds small themed widgets and mounts a finished page body in the app shell. The label and
 * button makers create a widget, name it for lookup and accessibility, then hand it to the style
 * builders for its look. TapCard turns mouse and key input into one signal, and frameStorePage()
 * joins the body and the optional Refresh button to a page.
 */
#include "ui/foundation/store/store_widgets.hpp"

#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/store/store_texts.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kelvra::ui {

QLabel* plainLabel(const QString& text, const QString& objectName, const std::optional<style::TextStyle>& look,
                   QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  // Without this, Qt guesses the format and would render text that looks like markup instead of
  // showing it literally.
  label->setTextFormat(Qt::PlainText);
  if (look) style::setText(label, *look);
  return label;
}

QPushButton* linkButton(const QString& text, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(buttonText(text), parent);
  button->setObjectName(objectName);
  button->setAccessibleName(text);
  style::setButton(button, {style::ButtonKind::Link, style::ButtonShape::Rounded, sizes::iconButton});
  return button;
}

QFrame* divider(QWidget* parent) { return style::divider(parent); }

QPushButton* refreshButton(QWidget* parent) {
  auto* button = new QPushButton(buttonText(store_texts::refresh.text()), parent);
  button->setObjectName(QStringLiteral("refreshButton"));
  button->setAccessibleName(store_texts::refresh.text());
  style::setRefreshButton(button);
  return button;
}

TapCard::TapCard(const QString& objectName, const QString& accessibleName, QWidget* parent) : QFrame(parent) {
  setObjectName(objectName);
  setAccessibleName(accessibleName);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_StyledBackground);
}

void TapCard::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that took the press, even when the pointer has left it, so
  // dragging off the card cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
  QFrame::mouseReleaseEvent(event);
}

void TapCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    emit tapped();
    // Skipping the base handler keeps the key event accepted, so it does not travel on to the
    // parent.
    return;
  }
  QFrame::keyPressEvent(event);
}

void frameStorePage(QWidget* page, AppScope& scope, QWidget* body, QPushButton* refresh, const QString& route) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  TitleBarSpec bar;
  // A null refresh leaves the title bar without actions.
  if (refresh) bar.actions.push_back(refresh);
  auto* shell = new AppShell(scope, body, bar, route, page);
  layout->addWidget(shell);
}

}  // namespace kelvra::ui
