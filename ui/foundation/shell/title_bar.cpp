/*
 * Lays out the head image, the product name and the given actions in one row, and blanks the
 * labels of icon buttons when the row is too narrow. The constructor picks the buttons that can do
 * without their label and stores the full text in a property. fitActions works from that property
 * on each resize and, queued, after such a button is shown or hidden, so the labels return once
 * there is room.
 */
#include "ui/foundation/shell/title_bar.hpp"

#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace kelvra::ui {

namespace {
constexpr char kFullText[] = "kelvraFullText";
}  // namespace

TitleBar::TitleBar(const TitleBarSpec& spec, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("titleBar"));
  setAccessibleName(foundation_texts::productName.text());
  setFixedHeight(kHeight);
  // The bar takes the width it is given, not its content's; fitActions makes the content
  // fit that width.
  setMinimumWidth(1);
  auto* row = new QHBoxLayout(this);
  // The right margin can be 0 because each action is followed by its own 16 gap, the last one
  // included.
  row->setContentsMargins(16, 0, 0, 0);
  row->setSpacing(0);
  if (spec.leading) {
    row->addWidget(spec.leading);
    row->addSpacing(20);
  }
  auto* head = new QLabel(this);
  head->setObjectName(QStringLiteral("titleBarHead"));
  head->setAccessibleName(foundation_texts::productName.text());
  head->setPixmap(assetPixmap(QStringLiteral("assets/images/head.svg"), QSize(28, 28)));
  row->addWidget(head);
  row->addSpacing(10);
  auto* name = new QLabel(foundation_texts::productName.text(), this);
  name->setObjectName(QStringLiteral("titleBarName"));
  name->setAccessibleName(foundation_texts::productName.text());
  style::setText(name, {style::TextRole::Title, colors::text, style::Weight::Strong});

  row->addWidget(name);
  if (!spec.actions.empty()) {
    row->addStretch();
    for (auto* action : spec.actions) {
      row->addWidget(action);
      row->addSpacing(16);
      auto* button = qobject_cast<QAbstractButton*>(action);
      // Only a button with both an icon and a label still shows something once the label is gone;
      // other actions are left as they are.
      if (!button || button->icon().isNull() || button->text().isEmpty()) continue;
      // From here on the property holds the label: fitActions sets the text from it, so a text put
      // on the button later is overwritten.
      button->setProperty(kFullText, button->text());
      // Button text writes a literal ampersand as "&&", which a tooltip or screen reader should
      // not show: "Terms && Help" becomes "Terms & Help".
      const QString shown = QString(button->text()).replace(QLatin1String("&&"), QLatin1String("&"));
      if (button->accessibleName().isEmpty()) button->setAccessibleName(shown);
      if (button->toolTip().isEmpty()) button->setToolTip(button->accessibleName());
      button->installEventFilter(this);
      shrinkable_.push_back(button);
    }
  } else {
    row->addStretch();
  }
}

void TitleBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitActions();
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
  // An action shown or hidden later changes what fits.
  if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
    QMetaObject::invokeMethod(this, &TitleBar::fitActions, Qt::QueuedConnection);
  // The base filter returns false, so the button still handles the event itself.
  return QWidget::eventFilter(watched, event);
}

void TitleBar::fitActions() {
  if (shrinkable_.empty() || !layout()) return;
  // Measured with every label shown: buttons never shrink below their label.
  for (auto* button : shrinkable_) button->setText(button->property(kFullText).toString());
  layout()->invalidate();
  // All labels stay or all go. If the row needs 620, a width of 619 blanks every shrinkable
  // button, while 620 keeps the labels.
  compact_ = layout()->minimumSize().width() > width();
  if (compact_)
    for (auto* button : shrinkable_) button->setText(QString());
}

}  // namespace kelvra::ui
