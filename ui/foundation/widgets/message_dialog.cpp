/*
 * Builds an alert card in its constructor, from top to bottom: optional icon, title, wrapped text
 * and a row of buttons at the right. The widgets are children of the dialog and it keeps no
 * pointers to them; callers reach a button by object name through button(), for example to connect
 * a further handler. The rounded background is painted by paintEvent(), so whatever lies behind
 * the dialog shows at its corners.
 */
#include "ui/foundation/widgets/message_dialog.hpp"

#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvra::ui {
namespace {

style::ButtonKind buttonKind(DialogButtonStyle style) {
  switch (style) {
    case DialogButtonStyle::Accent: return style::ButtonKind::Primary;
    case DialogButtonStyle::Danger: return style::ButtonKind::Danger;
    // Plain leaves the switch and shares the fallback below.
    case DialogButtonStyle::Plain: break;
  }
  return style::ButtonKind::Secondary;
}

// Both shapes are the same ring with a stroke and a dot: Warning has the dot below the stroke,
// Info above it.
class IconView : public QWidget {
 public:
  IconView(DialogIcon icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(40, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(icon_.colour, 3, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
    painter.drawEllipse(ring);
    const QPointF c = ring.center();
    const bool warning = icon_.shape == DialogIcon::Shape::Warning;
    // In the 40x40 view the centre is at y 20, so the warning stroke runs from 11 to 23 with its
    // dot at 29; for Info the dot is at 11 and the stroke runs from 18 to 29.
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
  // The name is also the stem for the labels: "quit" gives "quitTitle" and "quitText". Buttons use
  // their own names unchanged.
  setObjectName(objectName);
  setAccessibleName(title);
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(14);
  // Without an icon no widget is added, so neither an empty square nor its spacing remains above
  // the title.
  if (icon.shape != DialogIcon::Shape::None) column->addWidget(new IconView(icon, this), 0, Qt::AlignHCenter);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(objectName + QStringLiteral("Title"));
  titleLabel->setTextFormat(Qt::PlainText);
  style::setText(titleLabel, {style::TextRole::Headline, colors::text, style::Weight::Medium});
  column->addWidget(titleLabel, 0, icon.shape != DialogIcon::Shape::None ? Qt::AlignHCenter : Qt::Alignment{});
  auto* textLabel = new QLabel(text, this);
  textLabel->setObjectName(objectName + QStringLiteral("Text"));
  textLabel->setTextFormat(Qt::PlainText);
  textLabel->setWordWrap(true);
  textLabel->setAccessibleName(text);
  style::setText(textLabel, {style::TextRole::Heading, colors::secondaryText});
  column->addWidget(textLabel);
  auto* row = new QHBoxLayout;
  // The leading stretch takes up the spare width and pushes the buttons to the right.
  row->addStretch();
  for (auto& spec : buttons) {
    auto* button = new QPushButton(buttonText(spec.label), this);
    button->setObjectName(spec.objectName);
    button->setAccessibleName(spec.label);
    button->setCursor(Qt::PointingHandCursor);
    style::setButton(button, {buttonKind(spec.style), style::ButtonShape::Pill});
    // The action moves into the connection because the buttons vector ends with the constructor.
    // It may be empty, and calling an empty std::function would throw, hence the test.
    connect(button, &QPushButton::clicked, this, [action = std::move(spec.action)] {
      if (action) action();
    });
    row->addWidget(button);
  }
  column->addLayout(row);
}

// Gives null when no button has that name.
QPushButton* MessageDialog::button(const QString& objectName) const { return findChild<QPushButton*>(objectName); }

void MessageDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius::l, radius::l);
  painter.fillPath(path, colors::surface);
}

}  // namespace kelvra::ui
