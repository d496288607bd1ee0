#include "ui/foundation/store/store_widgets.hpp"

#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/store/store_texts.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kelvra::ui {

QLabel* plainLabel(const QString& text, const QString& objectName, const QString& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  label->setTextFormat(Qt::PlainText);
  if (!style.isEmpty()) label->setStyleSheet(style);
  return label;
}

QPushButton* linkButton(const QString& text, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(buttonText(text), parent);
  button->setObjectName(objectName);
  button->setAccessibleName(text);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(
      QStringLiteral("QPushButton{color:#2f6fed;border:none;background:transparent;padding:0;"
                     "text-align:left;}"));
  return button;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background:#e3e6ee;border:none;"));
  return line;
}

QPushButton* refreshButton(QWidget* parent) {
  auto* button = new QPushButton(buttonText(store_texts::refresh.text()), parent);
  button->setObjectName(QStringLiteral("refreshButton"));
  button->setAccessibleName(store_texts::refresh.text());
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(
      QStringLiteral("QPushButton{color:#2f6fed;border:1px solid #c8d3ea;border-radius:6px;"
                     "padding:6px 14px;background:transparent;}"));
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
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
  QFrame::mouseReleaseEvent(event);
}

void TapCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    emit tapped();
    return;
  }
  QFrame::keyPressEvent(event);
}

void frameStorePage(QWidget* page, AppScope& scope, QWidget* body, QPushButton* refresh, const QString& route) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  TitleBarSpec bar;
  if (refresh) bar.actions.push_back(refresh);
  auto* shell = new AppShell(scope, body, bar, route, page);
  layout->addWidget(shell);
}

}  // namespace kelvra::ui
