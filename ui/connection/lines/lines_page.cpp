#include "ui/connection/lines/lines_page.hpp"

#include "ui/connection/access/line_access.hpp"
#include "ui/connection/common/connection_texts.hpp"
#include "ui/connection/common/line_display.hpp"
#include "ui/connection/common/tappable_row.hpp"
#include "ui/connection/lines/list_parts.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/location.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"
#include "ui/foundation/common/countries.hpp"
#include "ui/foundation/common/elided_label.hpp"
#include "ui/foundation/common/loading_overlay.hpp"
#include "ui/foundation/config/outbound.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/state/lines_state.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace kelvra::ui {

namespace ct = connection_texts;

namespace {

const QColor kTitleText(0x1d, 0x1d, 0x1f);
const QColor kDetailText(0x6b, 0x72, 0x80);
const QColor kMaintenanceText(244, 67, 54);
const QColor kDivider(0xe6, 0xe9, 0xef);

QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  return label;
}

QLabel* flagView(const QString& country, QWidget* parent) {
  auto* flag = new QLabel(parent);
  flag->setObjectName(QStringLiteral("flag"));
  flag->setAccessibleName(countryDisplayName(country));
  flag->setFixedSize(30, 30);
  flag->setPixmap(countryFlag(country, {30, 30}));
  return flag;
}

QLabel* trailingIcon(QWidget* parent) {
  // Every row shows the same arrow: one pixmap, shared.
  static const QString key = QStringLiteral("kelvra-lines-arrow");
  QPixmap arrow;
  if (!QPixmapCache::find(key, &arrow)) {
    arrow = parent->style()->standardIcon(QStyle::SP_ArrowForward).pixmap(18, 18);
    QPixmapCache::insert(key, arrow);
  }
  auto* icon = new QLabel(parent);
  icon->setPixmap(arrow);
  return icon;
}

QWidget* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("rowDivider"));
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, kDivider);
  line->setPalette(palette);
  return line;
}

// A card: a header bar with the title (and optional trailing controls), then rows.
struct Card {
  ListCard* frame;
  QVBoxLayout* rows;
  QHBoxLayout* header;
};

Card makeCard(const QString& objectName, const QString& title, QWidget* parent) {
  auto* frame = new ListCard(objectName, parent);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(frame);
  bar->setObjectName(objectName + QStringLiteral("Header"));
  frame->setHeader(bar);
  auto* header = new QHBoxLayout(bar);
  header->setContentsMargins(14, 8, 8, 8);
  auto* titleLabel = plainLabel(title, objectName + QStringLiteral("Title"), bar);
  setTextLook(*titleLabel, 15, kTitleText, QFont::DemiBold);
  header->addWidget(titleLabel);
  header->addStretch();
  column->addWidget(bar);
  auto* rows = new QVBoxLayout;
  rows->setSpacing(0);
  column->addLayout(rows);
  return {frame, rows, header};
}

void addRow(Card& card, QWidget* row) {
  if (card.rows->count() > 0) card.rows->addWidget(divider(card.frame));
  card.rows->addWidget(row);
}

}  // namespace

QLabel* buildFeatureTag(const QString& feature, QWidget* parent) {
  const QColor colour = featureChipColour(feature);
  auto* chip = new FeatureChip(feature, colour, parent);
  chip->setObjectName(QStringLiteral("featureTag"));
  chip->setProperty("chipColour", colour);
  return chip;
}

LinesPage::LinesPage(AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("linesPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("linesScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget(scroll);
  list_ = new QVBoxLayout(holder);
  list_->setContentsMargins(16, 12, 16, 12);
  list_->addStretch();
  scroll->setWidget(holder);
  outer->addWidget(scroll);

  shown_ = current();
  buildLineSections();
  connect(&scope_.lines, &LinesState::changed, this, &LinesPage::onLinesChanged);
  connect(&scope_.lines, &LinesState::delayChanged, this, &LinesPage::onDelayChanged);

  if (scope_.lines.countSharedNodes() == 0 && scope_.lines.specialLines().empty())
    QTimer::singleShot(0, this, &LinesPage::loadNodesWithProgress);
}

LinesPage::Shown LinesPage::current() const {
  Shown shown{scope_.lines.groups(), scope_.lines.specialLines(), false};
  shown.notice = scope_.proxySettings && scope_.proxySettings->siteSettings().control.specialNodeNullNotice;
  return shown;
}

void LinesPage::onLinesChanged() {
  // The lines state announces a stored delay with delayChanged and then changed: the
  // row is updated already and the node list is the same.
  if (delay_announced_) {
    delay_announced_ = false;
    return;
  }
  Shown now = current();
  if (now == shown_) return;  // a delay: its row has been updated already
  shown_ = std::move(now);
  buildLineSections();
}

void LinesPage::onDelayChanged(const QString& tag) {
  delay_announced_ = true;
  QLabel* label = delay_labels_.value(tag);
  if (!label) return;
  const auto delay = scope_.lines.lineDelay(tag);
  label->setText(bandwidthDelayHtml(bandwidths_.value(tag), delay ? std::optional<qint64>(*delay) : std::nullopt));
}

void LinesPage::buildLineSections() {
  ++build_count_;
  delay_labels_.clear();
  bandwidths_.clear();
  rows_.clear();
  if (sections_) sections_->deleteLater();
  sections_ = new QWidget(list_->parentWidget());
  sections_->setObjectName(QStringLiteral("lineSections"));
  auto* column = new QVBoxLayout(sections_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  if (!shown_.specials.empty()) column->addWidget(buildSpecialLineCard());
  for (const auto& [type, nodes] : shown_.groups) column->addWidget(buildNodeGroupCard(type, nodes));
  if (shown_.specials.empty() && shown_.notice) column->addWidget(buildSpecialIntroCard());
  list_->insertWidget(0, sections_);
}

QLabel* LinesPage::buildBandwidthDelay(const QString& tag, qint64 bandwidth) {
  const auto delay = scope_.lines.lineDelay(tag);
  auto* label = new QLabel(bandwidthDelayHtml(bandwidth, delay ? std::optional<qint64>(*delay) : std::nullopt));
  label->setObjectName(QStringLiteral("bandwidthDelay"));
  label->setTextFormat(Qt::RichText);
  setTextLook(*label, 12, kDetailText);
  delay_labels_.insert(tag, label);
  bandwidths_.insert(tag, bandwidth);
  return label;
}

QWidget* LinesPage::buildSpecialLineCard() {
  Card card = makeCard(QStringLiteral("specialLineCard"), ct::staticExclusive.text(), sections_);
  for (const auto& line : shown_.specials) addRow(card, buildSpecialLineItem(line));
  return card.frame;
}

QWidget* LinesPage::buildSpecialLineItem(const SpecialLine& line) {
  const QString tag = LinesState::specialLineTag(line);
  const QPointer<LinesPage> self(this);
  auto* row = new TappableRow(QStringLiteral("lineRow_") + tag, [self, line] {
    if (self) connectSpecialLine(self->scope_, self, line);
  });
  row->setAccessibleName(line.nodeName.isEmpty() ? line.packageName : line.nodeName);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->setSpacing(12);
  layout->addWidget(flagView(line.country, row), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  auto* title = new ElidedLabel(line.nodeName.isEmpty() ? line.packageName : line.nodeName, row);
  title->setObjectName(QStringLiteral("lineTitle"));
  setTextLook(*title, 15, kTitleText, QFont::DemiBold);
  column->addWidget(title);
  auto* address = new ElidedLabel(QStringLiteral("[ ") + line.addr + QStringLiteral(" ] "), row);
  address->setObjectName(QStringLiteral("lineAddress"));
  setTextLook(*address, 12, kDetailText);
  column->addWidget(address);
  column->addWidget(buildBandwidthDelay(tag, line.bandwidth));
  auto* days = new QLabel(row);
  days->setObjectName(QStringLiteral("daysLeft"));
  days->setTextFormat(Qt::RichText);
  setTextLook(*days, 12, kDetailText);
  days->setText(
      ct::daysToExpireBefore.text().toHtmlEscaped() +
      QStringLiteral("<span style=\"color:%1\">%2</span>").arg(daysLeftColour(line.remain).name()).arg(line.remain) +
      ct::daysToExpireAfter.text().toHtmlEscaped());
  days->setProperty("daysColour", daysLeftColour(line.remain));
  column->addWidget(days);
  if (line.status == 0) {
    auto* maintenance = plainLabel(ct::underMaintenance.text(), QStringLiteral("underMaintenance"), row);
    setTextLook(*maintenance, 12, kMaintenanceText);
    column->addWidget(maintenance);
  }
  layout->addLayout(column, 1);
  layout->addWidget(trailingIcon(row));
  rows_.insert(tag, row);
  return row;
}

QWidget* LinesPage::buildNodeGroupCard(const QString& title, const std::vector<SharedNode>& nodes) {
  Card card = makeCard(QStringLiteral("nodeGroupCard"), title, sections_);
  auto* ping = new QToolButton(card.frame);
  ping->setObjectName(QStringLiteral("pingGroupButton"));
  ping->setAccessibleName(ct::ping.text() + QLatin1Char(' ') + title);
  ping->setToolTip(ct::ping.text());
  ping->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  ping->setCursor(Qt::PointingHandCursor);
  ping->setAutoRaise(true);
  ping->setIconSize({16, 16});
  ping->setFixedSize(20, 18);  // no taller than the title beside it
  const QPointer<LinesPage> self(this);
  connect(ping, &QToolButton::clicked, this, [self, nodes] {
    if (self) self->pingNodeGroup(nodes);
  });
  card.header->addWidget(ping);
  for (const auto& node : nodes) addRow(card, buildSharedNodeItem(node));
  return card.frame;
}

QWidget* LinesPage::buildSharedNodeItem(const SharedNode& node) {
  const QString tag = LinesState::sharedNodeTag(node);
  const QPointer<LinesPage> self(this);
  auto* row = new TappableRow(QStringLiteral("lineRow_") + tag, [self, node] {
    if (self) connectSharedNode(self->scope_, self, node);
  });
  row->setAccessibleName(node.nodeName);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->setSpacing(12);
  layout->addWidget(flagView(node.country, row));
  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(6);
  auto* name = new ElidedLabel(node.nodeName, row);
  name->setObjectName(QStringLiteral("lineTitle"));
  setTextLook(*name, 15, kTitleText, QFont::DemiBold);
  nameRow->addWidget(name, 1);
  const qsizetype chips = std::min<qsizetype>(3, node.feature.size());
  for (qsizetype i = 0; i < chips; ++i) nameRow->addWidget(buildFeatureTag(node.feature.at(i), row));
  column->addLayout(nameRow);
  column->addWidget(buildBandwidthDelay(tag, node.bandwidth));
  layout->addLayout(column, 1);
  layout->addWidget(trailingIcon(row));
  rows_.insert(tag, row);
  return row;
}

QWidget* LinesPage::buildSpecialIntroCard() {
  Card card = makeCard(QStringLiteral("specialIntroCard"), ct::staticExclusive.text(), sections_);
  auto* body = new QWidget(card.frame);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(14, 10, 14, 12);
  auto* text = plainLabel(ct::introText.text(), QStringLiteral("specialIntroText"), body);
  setTextLook(*text, 13, QColor(0x37, 0x41, 0x51));
  text->setWordWrap(true);
  column->addWidget(text);
  const QPointer<LinesPage> self(this);
  auto help = [self] {
    if (self) self->openLineIssueHelp();
  };
  auto* link = new QPushButton(ct::introLink.text(), body);
  link->setObjectName(QStringLiteral("specialIntroLink"));
  link->setAccessibleName(ct::introLink.text());
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setStyleSheet(QStringLiteral("QPushButton{color:#2f6fed;border:none;text-align:left;padding:0;}"));
  connect(link, &QPushButton::clicked, this, help);
  auto* buy = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), ct::buy.text(), body);
  buy->setObjectName(QStringLiteral("specialIntroBuy"));
  buy->setAccessibleName(ct::buy.text());
  buy->setCursor(Qt::PointingHandCursor);
  buy->setStyleSheet(
      QStringLiteral("QPushButton{background:#2f6fed;color:white;border:none;border-radius:6px;padding:6px 16px;}"));
  connect(buy, &QPushButton::clicked, this, help);
  auto* actions = new QHBoxLayout;
  actions->addWidget(link);
  actions->addStretch();
  actions->addWidget(buy);
  column->addLayout(actions);
  card.rows->addWidget(body);
  return card.frame;
}

void LinesPage::loadNodesWithProgress() {
  LoadingOverlay* overlay = scope_.overlay;
  if (overlay) overlay->showNotice(NoticeKind::Info, ct::loading.text(), {.tapCloses = true});
  const auto& profile = scope_.account.profile();
  const QPointer<LinesPage> self(this);
  scope_.lines.fetchNodeList(profile ? profile->uid : 0, [self, overlay](bool ok) {
    if (!self) return;
    if (!overlay) return;
    overlay->dismiss();
    if (!ok) overlay->showNotice(NoticeKind::ShortError, ct::networkError.text(), {.tapCloses = true, .mask = true});
  });
}

void LinesPage::pingNodeGroup(const std::vector<SharedNode>& nodes) {
  QStringList outbounds;
  outbounds.reserve(static_cast<qsizetype>(nodes.size()));
  for (const auto& node : nodes)
    outbounds.append(outboundJson(sharedNodeOutbound(node.id, node.link, node.nodeName, node.country)));
  bridgePing(scope_.bridge, outbounds, [](auto) {});
}

void LinesPage::openLineIssueHelp() {
  if (!scope_.router) return;
  scope_.router->push(
      Location::build(QStringLiteral("/common_issue_page"), {{QStringLiteral("topic"), ct::lineIssueTopic.text()}}));
}

namespace {
const PageRegistration kLinesRoute(QStringLiteral("/lines_page"), [](AppScope& scope, const RouteArgs&) -> QWidget* {
  return new AppShell(scope, new LinesPage(scope), std::nullopt);
});
}  // namespace

}  // namespace kelvra::ui
