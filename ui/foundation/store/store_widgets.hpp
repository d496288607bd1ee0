// Small views the store pages share: plain-text labels, a tappable card, a link-styled
// button, a divider, the Refresh action and the frame of a store page in the shell.
#pragma once

#include "ui/foundation/style/theme.hpp"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <optional>

namespace kelvra::ui {

struct AppScope;

// A label that shows `text` as plain text, with object and accessible names.
QLabel* plainLabel(const QString& text, const QString& objectName, const std::optional<style::TextStyle>& look = {},
                   QWidget* parent = nullptr);
// A flat button that looks like a link.
QPushButton* linkButton(const QString& text, const QString& objectName, QWidget* parent = nullptr);
QFrame* divider(QWidget* parent = nullptr);
QPushButton* refreshButton(QWidget* parent = nullptr);

// A card the user taps anywhere: emits tapped() on a left-button release inside it, and
// on Space or Enter when it has the focus.
class TapCard : public QFrame {
  Q_OBJECT
 public:
  TapCard(const QString& objectName, const QString& accessibleName, QWidget* parent = nullptr);

 signals:
  void tapped();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// Puts `body` into the app shell with the Refresh action (when given) and `route` as its location;
// the shell fills `page`.
void frameStorePage(QWidget* page, AppScope& scope, QWidget* body, QPushButton* refresh, const QString& route);

}  // namespace kelvra::ui
