/*
 * Turns the user profile into short lines of toned text and shows them as rows of labels.
 * accountStatusLines decides the content from the role and knows no widgets; the view throws its
 * rows away and builds them anew from that list at construction and whenever the account state
 * signals a change. The view keeps a reference to the account state, which must therefore outlive
 * it.
 */
#include "ui/foundation/shell/account_status.hpp"

#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/style/theme.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace kelvra::ui {

namespace t = foundation_texts;

// The K figure is exact, the G figure is rounded with halves going up: 1536000 gives 1.5 and so "
// :1536000K (2G)", while 500000 gives 0.49 and shows 0G.
QString trafficAmount(qint64 kib) {
  const auto gib = static_cast<qint64>(std::round(static_cast<double>(kib) / 1.024e6));
  return QStringLiteral(" :%1K (%2G)").arg(kib).arg(gib);
}

std::vector<StatusLine> accountStatusLines(const UserProfile& profile) {
  // The first of these that is not empty names the account; if all are empty the name line is
  // still there, with empty text.
  const QString name = !profile.email.isEmpty()      ? profile.email
                       : !profile.nickName.isEmpty() ? profile.nickName
                                                     : profile.userName;
  std::vector<StatusLine> lines{{{name, StatusTone::Name}}};
  const auto traffic = [&] {
    lines.push_back({{t::statusRemain.text() + trafficAmount(profile.flow)}});
    lines.push_back({{t::statusTrafficPackets.text() + trafficAmount(profile.pflow)}});
  };
  // Role 2 gets the two traffic lines, 3 and 4 get them plus the remaining time, 5 gets a warning
  // without traffic, and other roles show the name alone.
  switch (profile.role) {
    case 2: traffic(); break;
    case 3:
    case 4:
      traffic();
      // Zero and negative times count as expired. From 1 on, the line is split into three segments
      // so that the number alone carries the accent tone.
      if (profile.time < 1) lines.push_back({{t::statusVipExpired.text(), StatusTone::Warning}});
      else
        lines.push_back({{t::statusVipStillHas.text() + QStringLiteral(":")},
                         {QString::number(profile.time), StatusTone::Accent},
                         {t::statusDaysToExpire.text()}});
      break;
    case 5: lines.push_back({{t::statusAccountLimited.text(), StatusTone::Warning}}); break;
    default: break;
  }
  return lines;
}

AccountStatusView::AccountStatusView(const AccountState& account, QWidget* parent)
    : QWidget(parent), account_(account) {
  setObjectName(QStringLiteral("accountStatus"));
  setAccessibleName(t::accountStatus.text());
  new QVBoxLayout(this);
  layout()->setContentsMargins(18, 0, 8, 10);
  layout()->setSpacing(4);
  connect(&account, &AccountState::changed, this, &AccountStatusView::rebuild);
  rebuild();
}

void AccountStatusView::rebuild() {
  // takeAt hands over the item but not its widget, so both need deleting. Widgets go through
  // deleteLater, which leaves them alive until control is back in the event loop.
  while (auto* item = layout()->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    if (auto* l = item->layout()) {
      while (auto* inner = l->takeAt(0)) {
        if (inner->widget()) inner->widget()->deleteLater();
        delete inner;
      }
    }
    delete item;
  }
  // Without a profile the strip stays empty, the old rows being already taken out.
  if (!account_.profile()) return;
  int index = 0;
  for (const auto& line : accountStatusLines(*account_.profile())) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    QString whole;
    for (const auto& segment : line) {
      auto* label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      whole += segment.text;
      // The style has to be set before the text, because the shortening below measures with the
      // label's font.
      switch (segment.tone) {
        case StatusTone::Name: style::setText(label, {style::TextRole::Title, colors::text}); break;
        case StatusTone::Warning: style::setText(label, {style::TextRole::Label, colors::danger}); break;
        case StatusTone::Accent:
          style::setText(label, {style::TextRole::Label, colors::primary, style::Weight::Strong});
          break;
        case StatusTone::Plain: style::setText(label, {style::TextRole::Label, colors::secondaryText}); break;
      }
      // One line at most; a long line ends in an ellipsis.
      label->setText(QFontMetrics(label->font()).elidedText(segment.text, Qt::ElideRight, 212));
      // Keeps the full text reachable when the label shows a shortened one.
      label->setToolTip(segment.text);
      row->addWidget(label);
    }
    row->addStretch();
    auto* holder = new QWidget(this);
    // Counted from 0 in each rebuild, so the name's row is statusLine0.
    holder->setObjectName(QStringLiteral("statusLine%1").arg(index++));
    holder->setAccessibleName(whole);
    // Makes the labels children of the holder, so deleting the holder in the next rebuild takes
    // them with it.
    holder->setLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    layout()->addWidget(holder);
  }
}

}  // namespace kelvra::ui
