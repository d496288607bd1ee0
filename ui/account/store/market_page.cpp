/*
 * Builds the shop from the package list in the shared proxy settings state and starts a checkout
 * when a card is tapped. The page keeps no list of its own: a successful load stores the answer in
 * that state, whose packageListChanged signal runs rebuildBody, and this replaces the whole
 * content. Each card carries a copy of its package to the matching buy method, which tests its
 * conditions before handing the goods to checkout_. The VIP tabs and their card row are tied
 * together by tabCardCounts_, which is filled while that section is built and read when a tab is
 * clicked.
 */
#include "ui/account/store/market_page.hpp"

#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/shell/page_notice.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/store/store_format.hpp"
#include "ui/foundation/store/store_texts.hpp"
#include "ui/foundation/store/store_widgets.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/countries.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace t = store_texts;

namespace {
// Without an account API client the page cannot work: the error page stands in.
const PageRegistration kMarketRoute("/market", [](AppScope& scope, const RouteArgs&) -> QWidget* {
  // Both pointers are required because the constructor connects to proxySettings and reads the
  // list from it, and the loads dereference api, all without checks of their own.
  return scope.api && scope.proxySettings ? new MarketPage(StoreEnv{scope}) : nullptr;
});
}  // namespace

namespace {
const style::TextStyle kTitleStyle{style::TextRole::Title, colors::text, style::Weight::Strong};
const style::TextStyle kNoteStyle{style::TextRole::Caption, colors::secondaryText};
const style::TextStyle kCardStyle{style::TextRole::Small, colors::secondaryText};
const style::TextStyle kPriceStyle{style::TextRole::Heading, colors::price, style::Weight::Strong};
const style::TextStyle kCardTitleStyle{style::TextRole::Label, colors::text, style::Weight::Strong};

// A card in a row of fixed-width cardSlots: the slot is exactly kCardWidth wide so the
// tab jump lands on a group's first card.
QWidget* slotFor(QWidget* card, int width) {
  // The gap between cards lies inside the slot as its margins, so it adds nothing to the width of
  // the row. A slot of 200 leaves 188 for the card, and the next slot starts exactly 200 further
  // on.
  auto* slot = new QWidget;
  slot->setFixedWidth(width);
  auto* layout = new QVBoxLayout(slot);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->addWidget(card);
  return slot;
}

// Margins and spacing of the row are zero so that a slot starts at the sum of the widths before
// it. vipOffsetForTab counts on this; a spacing here would shift its targets a little more with
// each card.
QScrollArea* horizontalRow(const QString& name, const std::vector<QWidget*>& cardSlots, int height) {
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (auto* slot : cardSlots) row->addWidget(slot);
  // The stretch takes up the spare width when the cards need less than the viewport, which keeps
  // them packed at the left.
  row->addStretch();
  auto* area = new QScrollArea;
  area->setObjectName(name);
  area->setAccessibleName(name);
  area->setWidget(holder);
  // The holder grows with the viewport but cannot shrink below the fixed widths of its slots, and
  // that is when the horizontal scroll bar appears.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setFixedHeight(height);
  return area;
}

// Returns the label it was given, so the call can be nested inside addWidget.
QLabel* wrapped(QLabel* label) {
  label->setWordWrap(true);
  return label;
}

QString groupName(VipGroup group) {
  switch (group) {
    case VipGroup::Month: return t::monthPurchase.text();
    case VipGroup::Quarter: return t::quarterPurchase.text();
    case VipGroup::Year: return t::yearPurchase.text();
  }
  // Reached only by a value outside the three enumerators; the switch has no default.
  return {};
}
}  // namespace

// The signal is connected before initMarket sends its request, so the arrival of the list leads to
// a rebuild. The direct rebuildBody call covers the time before that: it shows a list that is
// already in the state, or the loading text.
MarketPage::MarketPage(StoreEnv env, QWidget* parent) : QWidget(parent), env_(env) {
  setObjectName(QStringLiteral("marketPage"));
  checkout_ =
      new CheckoutMixin(this, env_.scope, env_.timings, [this] { env_.scope.account.refreshUser([](bool) {}); });
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("marketBody"));
  bodyLayout_ = new QVBoxLayout(body);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  auto* refresh = refreshButton();
  connect(refresh, &QPushButton::clicked, this, &MarketPage::refreshPackages);
  frameStorePage(this, env_.scope, body, refresh, QStringLiteral("/market"));
  connect(env_.scope.proxySettings, &ProxySettingsState::packageListChanged, this, &MarketPage::rebuildBody);
  rebuildBody();
  initMarket();
}

// Without a profile the id is 0, and the package requests and checkouts are made with that value.
qint64 MarketPage::uid() const {
  const auto& profile = env_.scope.account.profile();
  return profile ? profile->uid : 0;
}

// Loads only when the state has no list yet. A list that is present but empty counts as loaded, so
// opening the page again sends no request; refreshPackages is the way to ask again.
void MarketPage::initMarket() {
  if (env_.scope.proxySettings->packageList()) return;
  packageList(*env_.scope.api, uid(), this, [this](ApiResult<PackageList> answer) {
    auto* overlay = env_.scope.overlay;
    if (!answer) {
      // No token is kept for this notice and nothing here dismisses it, so it has to be closable
      // by a tap, unlike the progress notice in refreshPackages.
      if (overlay) overlay->showNotice(NoticeKind::Progress, t::innerErrorLower.text(), {.tapCloses = true});
      return;
    }
    if (answer->code == accountcodes::kSuccess && answer->data) {
      env_.scope.proxySettings->setPackageList(std::move(*answer->data));
      return;
    }
    if (overlay) overlay->showNotice(NoticeKind::ShortError, t::errorCode.text() + QString::number(answer->code));
  });
}

// Asks for the list even if one is present. A failed refresh reports nothing and leaves the old
// list and its cards in place; the progress notice is dismissed on success and failure alike.
void MarketPage::refreshPackages() {
  const auto token =
      showPageNotice(this, env_.scope.overlay, NoticeKind::Progress, t::loadingLower.text(), {.tapCloses = false});
  packageList(*env_.scope.api, uid(), this, [this, token](ApiResult<PackageList> answer) {
    if (answer && answer->code == accountcodes::kSuccess && answer->data)
      env_.scope.proxySettings->setPackageList(std::move(*answer->data));
    if (token && env_.scope.overlay) env_.scope.overlay->dismiss(*token);
  });
}

void MarketPage::rebuildBody() {
  // The old content leaves the layout at once but is deleted later, from the event loop, so a
  // rebuild that starts while one of its widgets is handling an event does not destroy that widget
  // in the middle. Both ways out of this method set content_ again, so it does not keep pointing
  // at the deleted widget.
  if (content_) {
    bodyLayout_->removeWidget(content_);
    content_->deleteLater();
  }
  // buildVipPackages only appends to the counts. Without this, the counts of the previous build
  // would stay in front and the tabs would jump by old numbers.
  tabCardCounts_.clear();
  const auto& list = env_.scope.proxySettings->packageList();
  // No list means the answer is still awaited and gives the loading text; a list with all three
  // sections empty gives the no-packages text.
  if (!list || (list->vipInfo.isEmpty() && list->flowInfo.isEmpty() && list->specialInfo.isEmpty())) {
    auto* label =
        wrapped(plainLabel(list ? t::noPackages.text() : t::loadingDots.text(), QStringLiteral("marketStatus"),
                           style::TextStyle{style::TextRole::Heading, colors::secondaryText}));
    label->setAlignment(Qt::AlignCenter);
    content_ = label;
    bodyLayout_->addWidget(content_);
    return;
  }
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(20, 16, 20, 0);
  layout->setSpacing(12);
  std::vector<QWidget*> sections;
  // Empty sections are skipped here and not in the builders. buildSpecialPackages depends on that,
  // because it reads the first package of its list.
  if (!list->vipInfo.isEmpty()) sections.push_back(buildVipPackages(list->vipInfo));
  if (!list->flowInfo.isEmpty()) sections.push_back(buildTrafficPackages(list->flowInfo));
  if (!list->specialInfo.isEmpty()) sections.push_back(buildSpecialPackages(list->specialInfo));
  // A divider goes in front of each section but the first, so three sections get two dividers and
  // a single one gets none.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) layout->addWidget(divider());
    layout->addWidget(sections[i]);
  }
  layout->addSpacing(50);
  layout->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("marketScroll"));
  scroll->setAccessibleName(QStringLiteral("marketScroll"));
  scroll->setWidget(column);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = scroll;
  bodyLayout_->addWidget(content_);
}

QWidget* MarketPage::buildVipPackages(const QList<VipPackage>& packages) {
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("vipSection"));
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(plainLabel(t::linePackage.text(), QStringLiteral("vipTitle"), kTitleStyle));

  std::vector<QWidget*> cardSlots;
  auto* tabs = new QTabBar;
  tabs->setObjectName(QStringLiteral("vipTabs"));
  tabs->setAccessibleName(t::linePackage.text());
  tabs->setExpanding(false);
  // Going through the packages once per group sorts the cards into month, quarter, year and keeps
  // the received order within a group. Tabs and counts are added in the same pass and so follow
  // the order of the cards.
  for (const auto group : {VipGroup::Month, VipGroup::Quarter, VipGroup::Year}) {
    int count = 0;
    for (const auto& package : packages) {
      if (vipGroupOf(package.period) != group) continue;
      cardSlots.push_back(slotFor(buildVipPackageCard(package), kCardWidth));
      ++count;
    }
    // A group without packages gets neither a tab nor a count, which keeps the index of a tab
    // equal to its index in tabCardCounts_. With two month, no quarter and three year packages
    // there are two tabs, and the counts are 2 and 3.
    if (count == 0) continue;
    tabs->addTab(groupName(group));
    tabCardCounts_.push_back(count);
  }
  layout->addWidget(tabs);
  auto* row = horizontalRow(QStringLiteral("vipCardRow"), cardSlots, 200);
  layout->addWidget(row);
  // tabBarClicked also fires for the tab that is already current, so a click brings the row back
  // to the group after it was scrolled by hand. The index is -1 when the click hits no tab. The
  // scroll bar limits the value to its range, so a last group that fits in the viewport may not
  // reach the left edge.
  connect(tabs, &QTabBar::tabBarClicked, row, [this, row](int index) {
    if (index >= 0) row->horizontalScrollBar()->setValue(vipOffsetForTab(index));
  });
  // The key of each text makes the object name of its label distinct. It is converted with its
  // explicit size, so the conversion does not depend on a terminating null.
  for (const auto* note : {&t::noteSeasonal, &t::noteIepl, &t::noteKeep})
    layout->addWidget(wrapped(plainLabel(
        note->text(), QStringLiteral("vipNote_") + QString::fromUtf8(note->key.data(), qsizetype(note->key.size())),
        kNoteStyle)));
  return section;
}

// Adds up the cards of the tabs before this one. With counts 2 and 3, tab 0 gives 0 and tab 1
// gives 2 * 200 = 400. An index past the end is no error and yields the width of all cards, here
// 1000; a negative one yields 0.
int MarketPage::vipOffsetForTab(int index) const {
  int cards = 0;
  for (int i = 0; i < index && i < static_cast<int>(tabCardCounts_.size()); ++i)
    cards += tabCardCounts_[std::size_t(i)];
  return kCardWidth * cards;
}

QWidget* MarketPage::buildVipPackageCard(const VipPackage& package) {
  const QString name = QStringLiteral("vipCard_%1").arg(package.id);
  auto* card = new TapCard(name, package.packageName);
  style::setSurface(card, style::Surface::TintCard);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(2);
  auto* title = plainLabel(package.packageName, name + QStringLiteral("_name"), kCardTitleStyle);
  title->setAlignment(Qt::AlignHCenter);
  layout->addWidget(title);
  layout->addWidget(divider());
  layout->addWidget(plainLabel(vipTrafficText(package.flow) + t::perMonth.text() + QLatin1Char(' ') +
                                   QString::number(package.period) + t::day.text(),
                               name + QStringLiteral("_traffic"), kCardStyle));
  // The price per month is shown only for packages of more than one month; for a single month the
  // price at the foot of the card already says it.
  const qint64 months = packageMonths(package.period);
  if (months > 1)
    layout->addWidget(plainLabel(
        QLatin1Char('.') + t::convert.text() + monthlyPriceText(package.price, months) + t::dollarPerMonth.text(),
        name + QStringLiteral("_convert"), kCardStyle));
  layout->addWidget(
      plainLabel(QLatin1Char('.') + t::provided.text() + QString::number(package.nodeCount) + t::plusNodes.text(),
                 name + QStringLiteral("_nodes"), kCardStyle));
  layout->addWidget(
      wrapped(plainLabel(QStringLiteral(". ") + QString::number(package.deviceLimit) + t::devicesOnline.text(),
                         name + QStringLiteral("_devices"), kCardStyle)));
  layout->addWidget(
      wrapped(plainLabel(QStringLiteral(". ") + t::stableIepl.text(), name + QStringLiteral("_iepl"), kCardStyle)));
  layout->addStretch();
  layout->addWidget(divider());
  layout->addWidget(plainLabel(QStringLiteral(" ¥") + shortMoneyText(package.price) + t::dollar.text(),
                               name + QStringLiteral("_price"), kPriceStyle));
  // The package is captured by value: a new list in the shared state would leave a reference into
  // the old one dangling while this card still exists.
  connect(card, &TapCard::tapped, this, [this, package] { buyVipPackage(package); });
  return card;
}

QWidget* MarketPage::buildTrafficPackages(const QList<TrafficPackage>& packages) {
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("trafficSection"));
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(plainLabel(t::trafficPackage.text(), QStringLiteral("trafficTitle"), kTitleStyle));
  std::vector<QWidget*> cardSlots;
  // These slots can have a width other than kCardWidth because no tabs jump within this row. The
  // cards keep the order of the list.
  for (const auto& package : packages) cardSlots.push_back(slotFor(buildTrafficPackageItem(package), 150));
  layout->addWidget(horizontalRow(QStringLiteral("trafficRow"), cardSlots, 130));
  layout->addWidget(wrapped(plainLabel(t::trafficOverlaid.text(), QStringLiteral("trafficOverlaid"), kNoteStyle)));
  auto* row = new QHBoxLayout;
  // Notes wrap at any width rather than being cut.
  row->addWidget(wrapped(plainLabel(t::doNotBuyAlone.text(), QStringLiteral("trafficDoNotBuyAlone"), kNoteStyle)), 1);
  auto* link = linkButton(t::trafficIntroLink.text(), QStringLiteral("trafficIntroLink"));
  connect(link, &QPushButton::clicked, this, &MarketPage::openLineIssueHelp);
  row->addWidget(link);
  row->addStretch();
  layout->addLayout(row);
  return section;
}

QWidget* MarketPage::buildTrafficPackageItem(const TrafficPackage& package) {
  const QString name = QStringLiteral("trafficItem_%1").arg(package.id);
  auto* card = new TapCard(name, package.packageName);
  style::setSurface(card, style::Surface::TintCard);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(4);
  auto* title = plainLabel(package.packageName, name + QStringLiteral("_name"), kCardTitleStyle);
  title->setAlignment(Qt::AlignHCenter);
  title->setFixedWidth(128);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addWidget(divider());
  layout->addWidget(wrapped(
      plainLabel(trafficText(package.flow) + t::trafficPackets.text(), name + QStringLiteral("_traffic"), kCardStyle)));
  layout->addStretch();
  layout->addWidget(plainLabel(QStringLiteral("¥") + wholeMoneyText(package.price) + t::dollar.text(),
                               name + QStringLiteral("_price"), kPriceStyle));
  connect(card, &TapCard::tapped, this, [this, package] { buyTrafficPackage(package); });
  return card;
}

// Needs at least one package, which rebuildBody ensures before the call. The cards are stacked
// below one another at their own width, without slots or a scrolling row.
QWidget* MarketPage::buildSpecialPackages(const QList<SpecialPackage>& packages) {
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("specialSection"));
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(plainLabel(t::staticExclusive.text(), QStringLiteral("specialTitle"), kTitleStyle));
  for (const auto& package : packages) layout->addWidget(buildSpecialPackageItem(package));
  // One note serves the whole section and takes its traffic amount from the first package,
  // whatever the flow of the others.
  auto* bonus =
      wrapped(plainLabel(t::unlimitedLead.text() + trafficText(packages.front().flow) + t::unlimitedTail.text(),
                         QStringLiteral("specialBonus"), kNoteStyle));
  layout->addWidget(bonus);
  auto* row = new QHBoxLayout;
  row->addWidget(wrapped(plainLabel(t::exclusiveNote.text(), QStringLiteral("specialNote"), kNoteStyle)), 1);
  auto* link = linkButton(t::staticExclusiveLink.text(), QStringLiteral("specialLink"));
  connect(link, &QPushButton::clicked, this, &MarketPage::openLineIssueHelp);
  row->addWidget(link);
  row->addStretch();
  layout->addLayout(row);
  return section;
}

QWidget* MarketPage::buildSpecialPackageItem(const SpecialPackage& package) {
  const QString name = QStringLiteral("specialItem_%1").arg(package.id);
  auto* card = new TapCard(name, package.packageName);
  style::setSurface(card, style::Surface::TintCard);
  card->setMaximumWidth(520);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(3);
  layout->addWidget(plainLabel(package.packageName, name + QStringLiteral("_name"),
                               style::TextStyle{style::TextRole::Body, colors::text, style::Weight::Strong}));
  layout->addWidget(divider());
  const style::TextStyle look{style::TextRole::Caption, colors::secondaryText};
  // The country is put in lower case before the lookup, so "US" and "us" give the same name.
  layout->addWidget(plainLabel(
      QLatin1Char('.') + t::proxyIpLocation.text() + QLatin1Char(' ') + countryDisplayName(package.country.toLower()),
      name + QStringLiteral("_location"), look));
  layout->addWidget(
      plainLabel(QLatin1Char('.') + t::bandwidth.text() + QLatin1Char(' ') + trafficText(package.bandwidth),
                 name + QStringLiteral("_bandwidth"), look));
  layout->addWidget(plainLabel(QLatin1Char('.') + QString::number(package.deviceLimit) + t::devicesOnline.text(),
                               name + QStringLiteral("_devices"), look));
  layout->addWidget(
      plainLabel(QLatin1Char('.') + t::remaining.text() + QString::number(package.stock) + t::lines.text(),
                 name + QStringLiteral("_stock"), look));
  layout->addWidget(divider());
  layout->addWidget(plainLabel(QStringLiteral("¥") + wholeMoneyText(package.price) + t::dollar.text(),
                               name + QStringLiteral("_price"), kPriceStyle));
  connect(card, &TapCard::tapped, this, [this, package] { buySpecialPackage(package); });
  return card;
}

// Does nothing without a router. The topic travels as a query item and the location is pushed
// fully encoded, so spaces and non-ASCII letters in the text are percent-encoded in the route.
void MarketPage::openLineIssueHelp() {
  if (!env_.scope.router) return;
  QUrl location(QStringLiteral("/common_issue_page"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("topic"), t::lineIssueTopic.text());
  location.setQuery(query);
  env_.scope.router->push(location.toString(QUrl::FullyEncoded));
}

// When the email check fails, the advice is shown and the purchase ends there; it is not resumed
// afterwards, so the user has to tap the card again. The 1 in the goods is the place where
// buySpecialPackage passes the chosen months.
void MarketPage::buyVipPackage(const VipPackage& package) {
  if (!checkout_->checkBindEmail()) return checkout_->showBindEmailAdvice();
  checkout_->startCheckout(uid(), GoodsInfo{package.id, package.price, package.packageName, 1, package.tag});
}

void MarketPage::buyTrafficPackage(const TrafficPackage& package) {
  const auto& profile = env_.scope.account.profile();
  // Traffic is sold only to a user with time left: a missing profile or a time of 0 or less ends
  // in the notice. This comes before the email check, so a user who fails both sees the VIP notice
  // and not the email advice.
  if (!profile || profile->time <= 0) return showVipRequiredNotice();
  if (!checkout_->checkBindEmail()) return checkout_->showBindEmailAdvice();
  checkout_->startCheckout(uid(), GoodsInfo{package.id, package.price, package.packageName, 1, package.tag});
}

void MarketPage::buySpecialPackage(const SpecialPackage& package) {
  if (!checkout_->checkBindEmail()) return checkout_->showBindEmailAdvice();
  // The answer of the dialog comes later, when the page may be gone, so the callback holds a
  // guarded pointer and its own copy of the package. Capturing this directly could reach a deleted
  // page.
  QPointer<MarketPage> self(this);
  checkout_->showDurationDialog(3, [self, package](int months) {
    if (!self) return;
    // The user id is read when the duration is chosen, not when the card was tapped, so a profile
    // that changed in between is taken into account.
    self->checkout_->startCheckout(self->uid(),
                                   GoodsInfo{package.id, package.price, package.packageName, months, package.tag});
  });
}

// Without a dialog host the notice is skipped, and the tap that led here has no visible effect.
void MarketPage::showVipRequiredNotice() {
  auto* host = env_.scope.dialogs;
  if (!host) return;
  auto* dialog = new MessageDialog(
      QStringLiteral("vipRequiredNotice"), {}, t::notifyTitle.text(), t::vipRequired.text(),
      {DialogButton{QStringLiteral("vipRequiredIKnow"), t::iKnow.text(), DialogButtonStyle::Accent, {}}});
  dialog->setFixedWidth(440);
  // The pointer turns null once the dialog is deleted, so the handler asks the host to close it
  // only while it still exists.
  QPointer<MessageDialog> guard(dialog);
  // The button is found by the same id it was given in the constructor call above, so the two
  // strings must stay equal. With the dialog as context, the connection ends when the dialog is
  // destroyed.
  connect(dialog->button(QStringLiteral("vipRequiredIKnow")), &QPushButton::clicked, dialog, [host, guard] {
    if (guard) host->close(guard);
  });
  host->open(dialog, {DialogPlacement::Centre, true});
}

}  // namespace kelvra::ui
