#include "ui/foundation/shell/title_bar.hpp"

#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace kelvra::ui {

TitleBar::TitleBar(const TitleBarSpec& spec, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("titleBar"));
  setAccessibleName(foundation_texts::productName.text());
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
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
    }
  } else {
    row->addStretch();
  }
}

}  // namespace kelvra::ui
