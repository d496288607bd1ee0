#include "ui/connection/connect/proxy_mode_sheet.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/connection/common/tappable_row.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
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
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(
      QStringLiteral("#proxyModeSheet{background:white;border-top-left-radius:12px;border-top-right-radius:12px;}"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 40);
  column->setSpacing(4);
  struct Choice {
    ProxyMode mode;
    const LocalText* title;
    const LocalText* note;
  };
  const Choice choices[] = {{ProxyMode::AUTO_WHITE, &ct::modeAutoWhite, &ct::modeAutoWhiteNote},
                            {ProxyMode::AUTO_DNS, &ct::modeAutoDns, &ct::modeAutoDnsNote},
                            {ProxyMode::GLOBAL_PROXY, &ct::modeGlobal, &ct::modeGlobalNote}};
  for (const Choice& choice : choices) {
    const QString name = QStringLiteral("modeChoice_") + proxyModeName(choice.mode).section(QLatin1Char('.'), -1);
    auto* row = new TappableRow(name, [chosen, mode = choice.mode] { chosen(mode); }, this);
    row->setAccessibleName(choice.title->text());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 8, 4, 8);
    auto* radio = new QRadioButton(row);
    radio->setObjectName(name + QStringLiteral("Radio"));
    radio->setAccessibleName(choice.title->text());
    radio->setAutoExclusive(false);
    radio->setChecked(choice.mode == current);
    connect(radio, &QRadioButton::clicked, this, [radio, chosen, mode = choice.mode] {
      radio->setChecked(true);
      chosen(mode);
    });
    layout->addWidget(radio, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(choice.title->text(), row);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size:15px;font-weight:600;color:#1d1d1f;"));
    auto* note = new QLabel(choice.note->text(), row);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size:12px;color:#6b7280;"));
    texts->addWidget(title);
    texts->addWidget(note);
    layout->addLayout(texts, 1);
    column->addWidget(row);
  }
}

}  // namespace kelvra::ui
