/*
 * Builds a dialog panel from a title, a text and a list of button descriptions, and paints it as a
 * white rounded card. The constructor stacks an optional icon, the title, the wrapped text and a
 * row of buttons pushed to the end. A click only runs that button's action, so closing the dialog
 * is up to the action.
 */
#include "ui/foundation/common/message_dialog.hpp"

#include "ui/foundation/common/button_text.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvra::ui {
namespace {

QString buttonStyle(DialogButtonStyle style) {
  switch (style) {
    case DialogButtonStyle::Accent:
      return QStringLiteral(
          "QPushButton{background:#2f6fed;color:white;border:none;border-radius:6px;padding:8px 18px;}");
    case DialogButtonStyle::Danger:
      return QStringLiteral(
          "QPushButton{background:#e04848;color:white;border:none;border-radius:6px;padding:8px 18px;}");
    case DialogButtonStyle::Plain: break;
  }
  return QStringLiteral(
      "QPushButton{background:transparent;color:#2f6fed;border:1px solid #c8d3ea;"
      "border-radius:6px;padding:8px 18px;}");
}

class IconView : public QWidget {
 public:
  IconView(DialogIcon icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(40, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(icon_.colour, 3, Qt::SolidLine, Qt::RoundCap));
    // The inset keeps the 3-wide pen inside the widget: in 40x40 the ring spans 3 to 37 and its
    // centre is (20, 20).
    const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
    painter.drawEllipse(ring);
    const QPointF c = ring.center();
    const bool warning = icon_.shape == DialogIcon::Shape::Warning;
    // With the centre at y 20, a warning gets a stroke from 11 to 23 and a dot at 29, an
    // exclamation mark; other shapes get a stroke from 18 to 29 and a dot at 11, an "i".
    painter.drawLine(c + QPointF(0, warning ? -9 : -2), c + QPointF(0, warning ? 3 : 9));
    painter.drawPoint(c + QPointF(0, warning ? 9 : -9));
  }

 private:
  DialogIcon icon_;
};

}  // namespace

MessageDialog::MessageDialog(const QString& objectName, DialogIcon icon, const QString& title, const QString& text,
                             std::vector<DialogButton> buttons, QWidget* parent)
    : QWidget(parent) {
  setObjectName(objectName);
  setAccessibleName(title);
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(14);
  if (icon.shape != DialogIcon::Shape::None) column->addWidget(new IconView(icon, this), 0, Qt::AlignHCenter);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(objectName + QStringLiteral("Title"));
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setStyleSheet(QStringLiteral("font-size:24px;font-weight:500;color:#1d1d1f;"));
  // The empty alignment lets the title fill the column's width, so without an icon its text starts
  // at the leading edge.
  column->addWidget(titleLabel, 0, icon.shape != DialogIcon::Shape::None ? Qt::AlignHCenter : Qt::Alignment{});
  auto* textLabel = new QLabel(text, this);
  textLabel->setObjectName(objectName + QStringLiteral("Text"));
  textLabel->setTextFormat(Qt::PlainText);
  textLabel->setWordWrap(true);
  textLabel->setAccessibleName(text);
  textLabel->setStyleSheet(QStringLiteral("font-size:16px;color:#333;"));
  column->addWidget(textLabel);
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (auto& spec : buttons) {
    auto* button = new QPushButton(buttonText(spec.label), this);
    button->setObjectName(spec.objectName);
    // The label as given, so "A & B" is not announced with the doubled "&" that buttonText puts in
    // the visible one.
    button->setAccessibleName(spec.label);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(buttonStyle(spec.style));
    // The action is moved out of the constructor's own copy of the list and lives as long as the
    // connection. With an empty action the click does nothing.
    connect(button, &QPushButton::clicked, this, [action = std::move(spec.action)] {
      if (action) action();
    });
    row->addWidget(button);
  }
  column->addLayout(row);
}

// Null when no button of the dialog has this name.
QPushButton* MessageDialog::button(const QString& objectName) const { return findChild<QPushButton*>(objectName); }

void MessageDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 12, 12);
  painter.fillPath(path, Qt::white);
}

}  // namespace kelvra::ui
