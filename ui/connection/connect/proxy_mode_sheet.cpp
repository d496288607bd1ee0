#include "ui/connection/connect/proxy_mode_sheet.hpp"

#include "ui/connection/lines/connection_texts.hpp"
#include "ui/connection/lines/tappable_row.hpp"
#include "ui/foundation/style/theme.hpp"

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
  for (const Choice& choice : choices) {
    const QString name = QStringLiteral("modeChoice_") + proxyModeName(choice.mode).section(QLatin1Char('.'), -1);
    auto* row = new TappableRow(name, [chosen, mode = choice.mode] { chosen(mode); }, this);
    row->setAccessibleName(choice.title->text());
    style::setSurface(row, style::Surface::ListRow);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(spacing::s, spacing::s, spacing::s, spacing::s);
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
    style::setText(title, {style::TextRole::Body, colors::text, style::Weight::Medium});
    auto* note = new QLabel(choice.note->text(), row);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    style::setText(note, {style::TextRole::Small, colors::secondaryText});

    texts->addWidget(title);
    texts->addWidget(note);
    layout->addLayout(texts, 1);
    column->addWidget(row);
  }
}

}  // namespace kelvra::ui
