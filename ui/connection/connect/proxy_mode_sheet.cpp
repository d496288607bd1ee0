#include "ui/connection/connect/proxy_mode_sheet.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/connection/common/tappable_row.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QButtonGroup>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace ct = connection_texts;

QString proxyModeRowLabel(ProxyMode mode) {
  switch (mode) {
    case ProxyMode::GLOBAL_PROXY: return ct::modeGlobal.text();
    case ProxyMode::AUTO_DNS: return ct::modeAutoDns.text();
    case ProxyMode::AUTO_WHITE:
    case ProxyMode::DIRECT: break;
  }
  return ct::modeAutoWhite.text();
}

ProxyModeSheet::ProxyModeSheet(ProxyMode current, std::function<void(ProxyMode)> chosen, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("proxyModeSheet"));
  setAccessibleName(ct::proxyModel.text());
  style::setSurface(this, style::Surface::Sheet);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(spacing::pageSide, spacing::pageTop, spacing::pageSide, spacing::xxl);
  column->setSpacing(4);
  struct Choice {
    ProxyMode mode;
    const LocalText* title;
    const LocalText* note;
  };
  const Choice choices[] = {{ProxyMode::AUTO_WHITE, &ct::modeAutoWhite, &ct::modeAutoWhiteNote},
                            {ProxyMode::AUTO_DNS, &ct::modeAutoDns, &ct::modeAutoDnsNote},
                            {ProxyMode::GLOBAL_PROXY, &ct::modeGlobal, &ct::modeGlobalNote}};
  // One group: one choice checked at a time, and a click, Space or a screen reader's
  // press all choose through the button's own click.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (const Choice& choice : choices) {
    const QString name = QStringLiteral("modeChoice_") + proxyModeName(choice.mode).section(QLatin1Char('.'), -1);
    auto* row = new QWidget(this);
    row->setObjectName(name);
    style::setSurface(row, style::Surface::ListRow);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(4, 8, 4, 8);
    layout->setSpacing(2);
    auto* radio = new QRadioButton(buttonText(choice.title->text()), row);
    radio->setObjectName(name + QStringLiteral("Radio"));
    radio->setAccessibleName(choice.title->text());
    radio->setAccessibleDescription(choice.note->text());
    radio->setCursor(Qt::PointingHandCursor);
    style::setText(radio, {style::TextRole::Body, colors::text, style::Weight::Medium});
    group->addButton(radio);
    radio->setChecked(choice.mode == current);
    if (choice.mode == current || !focusProxy()) setFocusProxy(radio);
    // A screen reader's action toggles the button without a click; a click on the
    // checked choice toggles nothing. Either way the first choice made is the one.
    const auto choose = [this, chosen, mode = choice.mode] {
      if (decided_) return;
      decided_ = true;
      chosen(mode);
    };
    connect(radio, &QRadioButton::toggled, this, [choose](bool on) {
      if (on) choose();
    });
    connect(radio, &QRadioButton::clicked, this, choose);
    // Only as wide as its text: a click beside the text would miss the button.
    layout->addWidget(radio, 0, Qt::AlignLeft);
    auto* note = new QLabel(choice.note->text(), row);
    note->setObjectName(name + QStringLiteral("Note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setContentsMargins(24, 0, 0, 0);
    style::setText(note, {style::TextRole::Small, colors::secondaryText});
    note->setCursor(Qt::PointingHandCursor);
    // A tap on the explanation chooses as a tap on the title does.
    note->installEventFilter(this);
    note->setProperty("kelvraChoice", QVariant::fromValue(static_cast<QObject*>(radio)));
    layout->addWidget(note);
    column->addWidget(row);
  }
}

bool ProxyModeSheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    auto* label = qobject_cast<QWidget*>(watched);
    auto* radio = qobject_cast<QRadioButton*>(watched->property("kelvraChoice").value<QObject*>());
    if (radio && label && mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
      radio->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kelvra::ui
