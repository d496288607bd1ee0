/*
 * Shows the special lines and shared nodes as a list and hands picks, pings and help clicks on to
 * the rest of the app. current() takes a snapshot from the lines and settings states, refresh()
 * compares it with what the model holds, and rebuild() refills the model and then puts real
 * widgets on the header and intro rows. A new delay takes a shorter path: onDelayChanged() updates
 * one row and sets a flag that lets the next changed signal skip the comparison. Picks arrive from
 * the view as an index, which the page turns back into a node or a special line.
 */
#include "ui/connection/lines/lines_page.hpp"
#include "ui/foundation/style/colors.hpp"
#include "ui/foundation/style/theme.hpp"

#include "ui/connection/access/line_access.hpp"
#include "ui/connection/common/connection_texts.hpp"
#include "ui/connection/lines/line_row_delegate.hpp"
#include "ui/connection/lines/lines_view.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/location.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/bridge/bridge_calls.hpp"
#include "ui/foundation/config/outbound.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/shell/app_shell.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace ct = connection_texts;

namespace {

const QColor kTitleText = colors::text;
const QColor kIntroText = colors::secondaryText;
// The header band's and intro body's contents start where the card's padding does.
constexpr int kInset = LineRowDelegate::kSide + 1 + LineRowDelegate::kPadding;

// Font and palette are copied, changed and set back, so the font family and the other palette
// colours stay as the widget had them.
void setTextLook(QWidget& widget, int pixelSize, const QColor& colour, QFont::Weight weight = QFont::Normal) {
  QFont font = widget.font();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  widget.setFont(font);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, colour);
  widget.setPalette(palette);
}

// The plain format matters for group titles, which come from data: by default QLabel guesses the
// format and could read markup characters in them as rich text.
QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  return label;
}

}  // namespace

LinesPage::LinesPage(AppScope& scope, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      model_(new LinesModel(scope.lines, this)),
      delegate_(new LineRowDelegate(font(), this)),
      view_(new LinesListView(this)) {
  setObjectName(QStringLiteral("linesPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  view_->setItemDelegate(delegate_);
  view_->setModel(model_);
  view_->setAccessibleName(ct::linesList.text());
  outer->addWidget(view_);
  connect(view_, &LinesListView::picked, this, &LinesPage::pick);

  // Called directly because refresh() does nothing when the snapshot equals the model's, as it can
  // while no lines are loaded.
  rebuild(current());
  connect(&scope_.lines, &LinesState::changed, this, &LinesPage::onLinesChanged);
  connect(&scope_.lines, &LinesState::delayChanged, this, &LinesPage::onDelayChanged);
  if (scope_.proxySettings)
    connect(scope_.proxySettings, &ProxySettingsState::siteSettingsChanged, this, &LinesPage::refresh);

  // With no lines held yet, the zero timer starts the fetch from the event loop, after the
  // constructor has returned. With `this` as its context, the call is dropped if the page is
  // destroyed first.
  if (scope_.lines.countSharedNodes() == 0 && scope_.lines.specialLines().empty())
    QTimer::singleShot(0, this, &LinesPage::loadNodesWithProgress);
}

LinesModel::Shown LinesPage::current() const {
  LinesModel::Shown shown{scope_.lines.groups(), scope_.lines.specialLines(), false};
  // proxySettings may be null; the notice then stays off.
  shown.notice = scope_.proxySettings && scope_.proxySettings->siteSettings().control.specialNodeNullNotice;
  return shown;
}

void LinesPage::refresh() {
  LinesModel::Shown now = current();
  // Equal snapshots end here, which keeps the widgets on the header and intro rows instead of
  // making them again.
  if (now == model_->shown()) return;
  rebuild(std::move(now));
}

void LinesPage::onLinesChanged() {
  // The lines state announces a stored delay with delayChanged and then changed: the
  // row is updated already and the node list is the same.
  if (delay_announced_) {
    // The flag covers a single changed signal; the next one that no delay preceded goes through
    // refresh() again.
    delay_announced_ = false;
    return;
  }
  refresh();
}

void LinesPage::onDelayChanged(const QString& tag) {
  // For a new delay of "s_1", this flag goes up, the row of "s_1" is updated, and the changed
  // signal that follows only clears the flag, so build_count_ stays the same.
  delay_announced_ = true;
  model_->delayChanged(tag);
}

void LinesPage::rebuild(LinesModel::Shown shown) {
  ++build_count_;
  // The model must be filled before the loop, which reads the new rows to decide where widgets go.
  model_->show(std::move(shown));
  // Headers and the intro card carry real controls (the ping button, the intro's links):
  // a handful of widgets on their rows, none on the line rows.
  for (int row = 0; row < model_->rowCount(); ++row) {
    const auto kind = model_->row(row).kind;
    // The view takes ownership of an index widget, so both builders create theirs without a
    // parent.
    if (kind == LinesModel::Kind::CardHeader) view_->setIndexWidget(model_->index(row), buildCardHeader(row));
    else if (kind == LinesModel::Kind::IntroCard) view_->setIndexWidget(model_->index(row), buildSpecialIntro());
  }
  // This only schedules the layout, so it runs once, after all the widgets are in place.
  view_->relayout();
}

QWidget* LinesPage::buildCardHeader(int row) {
  const QModelIndex index = model_->index(row);
  const QString card = index.data(LinesModel::CardRole).toString();
  const QString title = model_->cardTitle(row);
  auto* bar = new QWidget;
  // Object names grow from the card's name: "nodeGroupCard" gives "nodeGroupCardHeader" here and
  // "nodeGroupCardTitle" for the label.
  bar->setObjectName(card + QStringLiteral("Header"));
  auto* header = new QHBoxLayout(bar);
  // The widget covers the whole row, so the gap above the card and the extra space below are added
  // to 8 pixels of padding. A gap of 12, for example, makes a top margin of 20.
  header->setContentsMargins(kInset, LineRowDelegate::gapAbove(index) + 8, LineRowDelegate::kSide + 1 + 8,
                             8 + LineRowDelegate::extraBelow(index));
  auto* titleLabel = plainLabel(title, card + QStringLiteral("Title"), bar);
  setTextLook(*titleLabel, 15, kTitleText, QFont::DemiBold);
  header->addWidget(titleLabel);
  header->addStretch();
  const std::vector<SharedNode>& nodes = model_->groupNodes(row);
  // Only groups of shared nodes have nodes here, so the special lines' header gets no ping button.
  if (!nodes.empty()) {
    auto* ping = new QToolButton(bar);
    ping->setObjectName(QStringLiteral("pingGroupButton"));
    ping->setAccessibleName(ct::ping.text() + QLatin1Char(' ') + title);
    ping->setToolTip(ct::ping.text());
    ping->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ping->setCursor(Qt::PointingHandCursor);
    ping->setAutoRaise(true);
    ping->setIconSize({16, 16});
    ping->setFixedSize(20, 18);  // no taller than the title beside it
    const QPointer<LinesPage> self(this);
    // `nodes` refers to the model's data, but the capture copies the vector. A click therefore
    // pings the nodes the header was built with and doesn't depend on the model keeping them.
    connect(ping, &QToolButton::clicked, this, [self, nodes] {
      if (self) self->pingNodeGroup(nodes);
    });
    header->addWidget(ping);
  }
  return bar;
}

QWidget* LinesPage::buildSpecialIntro() {
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("specialIntroCard"));
  auto* column = new QVBoxLayout(body);
  // Below the card's padding, its bottom border and the page's bottom margin.
  column->setContentsMargins(kInset, 10, kInset, 12 + 1 + 12);
  auto* text = plainLabel(ct::introText.text(), QStringLiteral("specialIntroText"), body);
  setTextLook(*text, 13, kIntroText);
  text->setWordWrap(true);
  column->addWidget(text);
  const QPointer<LinesPage> self(this);
  // Shared by the link and the buy button: both open the same help page.
  auto help = [self] {
    if (self) self->openLineIssueHelp();
  };
  auto* link = new QPushButton(ct::introLink.text(), body);
  link->setObjectName(QStringLiteral("specialIntroLink"));
  link->setAccessibleName(ct::introLink.text());
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  style::setButton(link, {style::ButtonKind::Link});
  connect(link, &QPushButton::clicked, this, help);
  auto* buy = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), ct::buy.text(), body);
  buy->setObjectName(QStringLiteral("specialIntroBuy"));
  buy->setAccessibleName(ct::buy.text());
  buy->setCursor(Qt::PointingHandCursor);
  style::setButton(buy, {style::ButtonKind::Primary});
  connect(buy, &QPushButton::clicked, this, help);
  auto* actions = new QHBoxLayout;
  actions->addWidget(link);
  actions->addStretch();
  actions->addWidget(buy);
  column->addLayout(actions);
  return body;
}

// A null from sharedNode() leads on to the special lines; when both return null, the pick does
// nothing.
void LinesPage::pick(const QModelIndex& index) {
  if (const SharedNode* node = model_->sharedNode(index.row())) connectSharedNode(scope_, this, *node);
  else if (const SpecialLine* line = model_->specialLine(index.row())) connectSpecialLine(scope_, this, *line);
}

void LinesPage::loadNodesWithProgress() {
  LoadingOverlay* overlay = scope_.overlay;
  if (overlay) overlay->showNotice(NoticeKind::Info, ct::loading.text(), {.tapCloses = true});
  const auto& profile = scope_.account.profile();
  const QPointer<LinesPage> self(this);
  // Without a profile the request goes out with uid 0. The callback deals only with the overlay;
  // the list itself is refilled when the lines state emits changed.
  scope_.lines.fetchNodeList(profile ? profile->uid : 0, [self, overlay](bool ok) {
    if (!self) return;
    if (!overlay) return;
    // The loading notice is dismissed before the error is shown, so that the dismissal can't take
    // the error with it.
    overlay->dismiss();
    if (!ok) overlay->showNotice(NoticeKind::ShortError, ct::networkError.text(), {.tapCloses = true, .mask = true});
  });
}

void LinesPage::pingNodeGroup(const std::vector<SharedNode>& nodes) {
  QStringList outbounds;
  outbounds.reserve(static_cast<qsizetype>(nodes.size()));
  for (const auto& node : nodes)
    outbounds.append(outboundJson(sharedNodeOutbound(node.id, node.link, node.nodeName, node.country)));
  // The reply is ignored here: the page learns of new delays through LinesState::delayChanged.
  bridgePing(scope_.bridge, outbounds, [](auto) {});
}

void LinesPage::openLineIssueHelp() {
  // Without a router the help click does nothing.
  if (!scope_.router) return;
  scope_.router->push(
      Location::build(QStringLiteral("/common_issue_page"), {{QStringLiteral("topic"), ct::lineIssueTopic.text()}}));
}

namespace {
// Registration happens when this object is constructed during static initialization, so no other
// code has to name it. The page is created without a parent and handed to the shell.
const PageRegistration kLinesRoute(QStringLiteral("/lines_page"), [](AppScope& scope, const RouteArgs&) -> QWidget* {
  return new AppShell(scope, new LinesPage(scope), std::nullopt);
});
}  // namespace

}  // namespace kelvra::ui
