/*
 * Draws the account page from the logged-in profile and the site settings, and replaces the whole
 * widget tree at each redraw. The constructor, the account state's changed signal and later shows
 * all lead to refresh(), which fills a new body_ with the header, the tiles and a scrolled list of
 * cards. Rows are first collected as plain values, chosen by role, email and version, and then
 * turned into buttons in one place. A click pushes a route or opens a dialog. No pointer to a
 * widget inside body_ may be kept across a refresh.
 */
#include "ui/account/me/me_page.hpp"

#include "ui/account/login/account_entry.hpp"
#include "ui/account/login/account_texts.hpp"
#include "ui/account/login/account_views.hpp"
#include "ui/foundation/api/api_client.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/phone_account_tab.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/asset_image.hpp"
#include "ui/foundation/shell/cancel_account.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/shared_views.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace kelvra::ui {
namespace {

namespace t = account_texts;

// The header's figures are red.
constexpr QColor kRed = colors::danger;

// The default colour lets a caller write {text} alone for a white-on-brand piece and name a colour
// just for the figures that stand out.
struct Segment {
  QString text;
  QColor colour = colors::onBrand;
};

// One header line of plain-text pieces, each in its colour.
QWidget* segmentLine(const QString& objectName, const std::vector<Segment>& segments, QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setObjectName(objectName);
  QString whole;
  for (const auto& s : segments) whole += s.text;
  // The pieces are separate labels, so the joined text is set as the line's accessible name and
  // can be read as one sentence.
  line->setAccessibleName(whole);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  int index = 0;
  for (const auto& s : segments) {
    // Labels are numbered from 0 under the line's name: the red amount in "meRemain" is the second
    // piece and so becomes "meRemain1".
    auto* label = plainLabel(objectName + QString::number(index++), s.text, line);
    style::setText(label, {style::TextRole::Label, s.colour});
    row->addWidget(label);
  }
  // The stretch takes the spare width, which keeps the pieces tight against each other at the
  // left.
  row->addStretch(1);
  return line;
}

// The painted header panel: colour and the wave along its foot.
class HeaderPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Paints back to front: the gradient, then the half-clear wave, then the solid one. Changing the
  // order would hide the haze or tint the front wave.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(0, colors::brand);
    gradient.setColorAt(1, colors::brandLight);
    painter.fillRect(rect(), gradient);
    // The wave along the foot, drawn to the panel's width (the packaged wave is a tile).
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    // With the header's height of 210 this edge starts at y 192 and ends at y 186. The control
    // points at 170 and 214 merely pull the curve up and then down; the line does not reach them,
    // so nothing is drawn below the panel.
    QPainterPath wave(QPointF(0, h - 18));
    wave.cubicTo(QPointF(w * 0.3, h - 40), QPointF(w * 0.6, h + 4), QPointF(w, h - 24));
    wave.lineTo(w, h);
    wave.lineTo(0, h);
    wave.closeSubpath();
    QColor haze = colors::surface;
    // Alpha 90 of 255 is about 35 percent, so the gradient still shows through this wave.
    haze.setAlpha(90);
    painter.fillPath(wave, haze);
    // The second edge starts 8 pixels above the foot instead of 18, which leaves a strip of haze
    // visible over it.
    QPainterPath front(QPointF(0, h - 8));
    front.cubicTo(QPointF(w * 0.35, h - 26), QPointF(w * 0.65, h + 6), QPointF(w, h - 12));
    front.lineTo(w, h);
    front.lineTo(0, h);
    front.closeSubpath();
    painter.fillPath(front, colors::surface);
  }
};

// One row of a card, as data. A null trailing text means no value label at all, while an empty but
// non-null one still creates the label.
struct RowSpec {
  QString objectName;
  QString label;
  QString image;
  std::function<void()> open;
  QString trailing;  // blue text before the arrow
};

// Turns the specs into one framed column of buttons, top to bottom in the order given. The frame
// has no parent yet, so the caller must put it into a layout, which then takes it over.
QWidget* card(const QString& objectName, const std::vector<RowSpec>& rows) {
  auto* box = new QFrame;
  box->setObjectName(objectName);
  style::setSurface(box, style::Surface::Card);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RowSpec& spec = rows[i];
    // Dividers stand between rows only: three rows get two. The extra layout insets the line by 20
    // pixels on both sides while the row buttons keep the full width.
    if (i > 0) {
      auto* divider = style::divider(box);
      auto* indent = new QHBoxLayout;
      indent->setContentsMargins(20, 0, 20, 0);
      indent->addWidget(divider);
      column->addLayout(indent);
    }
    auto* row = new QPushButton(box);
    row->setObjectName(spec.objectName);
    // The button itself has no text, since its label is a child widget, so its name has to be
    // given separately.
    row->setAccessibleName(spec.label);
    row->setMinimumHeight(52);
    style::setRow(row);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(20, 0, 16, 0);
    line->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setPixmap(assetPixmap(spec.image, QSize(24, 24)));
    // The icon, the texts and the arrow all let the mouse through, so that the row reacts as a
    // single button wherever it is pressed.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = plainLabel(spec.objectName + QStringLiteral("Label"), spec.label, row);
    style::setText(label, {style::TextRole::Body, colors::text});
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(icon);
    // The label alone has a stretch factor, which pushes the value and the arrow to the right
    // edge.
    line->addWidget(label, 1);
    if (!spec.trailing.isNull()) {
      auto* trailing = plainLabel(spec.objectName + QStringLiteral("Value"), spec.trailing, row);
      style::setText(trailing, {style::TextRole::Label, colors::primary});
      trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
      line->addWidget(trailing);
    }
    auto* arrow = plainLabel(spec.objectName + QStringLiteral("Arrow"), QString(), row);
    arrow->setPixmap(assetPixmap(QStringLiteral("assets/images/ui/chevron_right.svg"), QSize(18, 18)));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(arrow);
    // The connection holds its own copy of the handler, so the spec list may go once the card is
    // built. With the row as context, the connection ends when the row is deleted.
    QObject::connect(row, &QPushButton::clicked, row, spec.open);
    column->addWidget(row);
  }
  return box;
}

}  // namespace

// Tries the larger unit first and falls through when it rounds to 0. 512,000 gives 0.5, rounded to
// 1G, while 511,999 gives 0 there and then 500M. Likewise 512 gives 1M and 511 gives an empty
// string, as do zero and negative amounts.
QString largerTrafficUnit(qint64 kib) {
  const auto giga = std::llround(static_cast<double>(kib) / 1.024e6);
  if (giga > 0) return QStringLiteral(" - (%1G)").arg(giga);
  const auto mega = std::llround(static_cast<double>(kib) / 1024.0);
  if (mega > 0) return QStringLiteral(" - (%1M)").arg(mega);
  return {};
}

MePage::MePage(AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("mePage"));
  style::setSurface(this, style::Surface::Page);
  // The layout must exist before the first refresh(), which adds the body to it.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  connect(&scope_.account, &AccountState::changed, this, &MePage::refresh);
  refresh();
}

// Redraws on each later show made by the program. The first one is skipped because the constructor
// has already built the page.
void MePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;  // the window restored: nothing of the page changed
  if (shown_once_) refresh();
  shown_once_ = true;
}

// Rebuilds everything rather than updating labels, so rows that depend on role or email can appear
// and vanish without extra bookkeeping. The old body goes through deleteLater because a refresh
// can be set off while a click on one of its own buttons is still being handled; deleting it at
// once would pull the button from under that call.
void MePage::refresh() {
  if (body_) body_->deleteLater();
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("meBody"));
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  layout()->addWidget(body_);
  // Shown only after a login; without a profile there is nothing to show.
  const auto& profile = scope_.account.profile();
  // The empty body stays in place, so the next refresh has something to replace just as in the
  // normal case.
  if (!profile) return;
  column->addWidget(buildMeHeader(*profile));
  column->addWidget(buildTileRow(*profile));
  // Only the cards scroll; the header and the tiles are added to the column above and stay in
  // view. The stretch factor gives the scroll area the remaining height.
  auto* scroll = new QScrollArea(body_);
  scroll->setObjectName(QStringLiteral("meScroll"));
  scroll->setWidgetResizable(true);
  style::setTransparent(scroll);
  // The scroll area takes ownership of the list, which is created without a parent for this
  // reason.
  scroll->setWidget(buildCards(*profile));
  column->addWidget(scroll, 1);
}

// Puts the avatar beside a column of lines, several of which depend on the profile. The height is
// fixed, so a line added here has to fit into 210 pixels less the margins.
QWidget* MePage::buildMeHeader(const UserProfile& profile) {
  auto* header = new HeaderPanel(body_);
  header->setObjectName(QStringLiteral("meHeader"));
  header->setFixedHeight(210);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 20, 20, 30);
  row->setSpacing(20);
  auto* avatar = new QLabel(header);
  avatar->setObjectName(QStringLiteral("meAvatar"));
  avatar->setPixmap(assetPixmap(QStringLiteral("assets/images/plain_icon.svg"), QSize(72, 72)));
  row->addWidget(avatar, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(10);

  // The first non-empty value wins: nickname, then email, then user name. An account without a
  // nickname therefore shows its email here and again in the line below.
  const QString name = !profile.nickName.isEmpty() ? profile.nickName
                       : !profile.email.isEmpty()  ? profile.email
                                                   : profile.userName;
  auto* nameLabel = plainLabel(QStringLiteral("meName"), name, header);
  // The style is set before the text is shortened, because the cut is measured with the label's
  // own font metrics, against a fixed 420 pixels.
  style::setText(nameLabel, {style::TextRole::Title, colors::onBrand, style::Weight::Strong});
  // Without a small minimum and the Ignored policy, a long name would set the least width of the
  // header and so of the page.
  nameLabel->setMinimumWidth(1);
  nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lines->addWidget(nameLabel);
  // Cut with an ellipsis once the header knows its width.
  nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, 420));

  if (profile.email.size() > 1)
    lines->addWidget(
        segmentLine(QStringLiteral("meEmail"), {{t::email.text() + QStringLiteral(":") + profile.email}}, header));
  // Both amounts count as remaining traffic. A flow of 1,000,000 and a pflow of 536,000 give
  // 1,536,000K, and 1.5 rounds up, so the line ends in " - (2G)". Below 512 the last piece is an
  // empty label.
  const qint64 remain = profile.flow + profile.pflow;
  lines->addWidget(segmentLine(
      QStringLiteral("meRemain"),
      {{t::remain.text()}, {QString::number(remain) + QStringLiteral("K"), kRed}, {largerTrafficUnit(remain)}},
      header));
  // Roles 3 and 4 get the line with the days. The others get 18 pixels of space instead, so the
  // lines below keep roughly the same position.
  if (profile.role == 3 || profile.role == 4) {
    // Exactly 0 selects the expired text; other values are printed as the number of days.
    if (profile.time != 0)
      lines->addWidget(segmentLine(
          QStringLiteral("meVip"),
          {{t::vipStillHas.text()}, {QString::number(profile.time), kRed}, {t::daysToExpire.text()}}, header));
    else lines->addWidget(segmentLine(QStringLiteral("meVip"), {{t::vipExpired.text()}}, header));
  } else {
    lines->addSpacing(18);
  }
  // This amount is already part of the sum above; the line shows separately how much of it comes
  // from packets.
  if (profile.pflow > 0)
    lines->addWidget(segmentLine(QStringLiteral("mePackets"),
                                 {{t::trafficPackets.text()},
                                  {QString::number(profile.pflow) + QStringLiteral("K")},
                                  {largerTrafficUnit(profile.pflow)}},
                                 header));
  lines->addStretch(1);
  row->addLayout(lines, 1);
  return header;
}

// Builds three tiles, or four for an agent. Each has the same stretch factor, so they share the
// width evenly.
QWidget* MePage::buildTileRow(const UserProfile& profile) {
  auto* tiles = new QWidget(body_);
  tiles->setObjectName(QStringLiteral("meTiles"));
  style::setSurface(tiles, style::Surface::Plain);
  auto* row = new QHBoxLayout(tiles);
  row->setContentsMargins(10, 12, 10, 12);
  // The click handlers outlive this call, so they copy this pointer and the route. addTile itself
  // may capture by reference because it is used only inside this function.
  AppScope* scopePtr = &scope_;
  auto addTile = [&](const QString& objectName, const QString& label, const QString& image, const QString& route) {
    auto* tile = new QPushButton(tiles);
    tile->setObjectName(objectName);
    tile->setAccessibleName(label);
    tile->setMinimumHeight(78);
    style::setRow(tile, true);
    auto* column = new QVBoxLayout(tile);
    column->setSpacing(6);
    auto* icon = new QLabel(tile);
    icon->setPixmap(assetPixmap(image, QSize(36, 36)));
    icon->setAlignment(Qt::AlignCenter);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* text = plainLabel(objectName + QStringLiteral("Label"), label, tile);
    text->setAlignment(Qt::AlignCenter);
    style::setText(text, {style::TextRole::Caption, colors::secondaryText});
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(icon);
    column->addWidget(text);
    connect(tile, &QPushButton::clicked, this, [scopePtr, route] { scopePtr->router->push(route); });
    row->addWidget(tile, 1);
  };
  addTile(QStringLiteral("meTileVip"), t::tileVip.text(), QStringLiteral("assets/images/me_vip.svg"),
          QStringLiteral("/market"));
  addTile(QStringLiteral("meTileCoupon"), t::tileCoupon.text(), QStringLiteral("assets/images/me_coupon.svg"),
          QStringLiteral("/coupon_page"));
  addTile(QStringLiteral("meTileFeedback"), t::tileFeedback.text(), QStringLiteral("assets/images/me_issue.svg"),
          QStringLiteral("/work_order_create"));
  if (profile.agent)
    addTile(QStringLiteral("meTileAgent"), t::tileAgent.text(), QStringLiteral("assets/images/me_agent.svg"),
            QStringLiteral("/agent"));
  return tiles;
}

// Collects the three row lists first and builds the cards at the end, so conditional rows are
// simply appended where they should appear. The order of the push_back calls is the order on
// screen.
QWidget* MePage::buildCards(const UserProfile& profile) {
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("meCards"));
  style::setSurface(list, style::Surface::Page);

  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(12, 10, 12, 0);
  column->setSpacing(10);
  AppScope* scopePtr = &scope_;
  // Calling push does not navigate: it returns a handler that pushes the route when the row is
  // clicked. The route is copied into it.
  auto push = [scopePtr](const QString& route) { return [scopePtr, route] { scopePtr->router->push(route); }; };
  auto image = [](const char* name) { return QStringLiteral("assets/images/") + QLatin1String(name); };

  std::vector<RowSpec> services{{QStringLiteral("meRowInviteFriend"),
                                 t::rowInviteFriend.text(),
                                 image("me_invite_friend.svg"),
                                 push(QStringLiteral("/invite_friend_page")),
                                 {}},
                                {QStringLiteral("meRowProfitRecord"),
                                 t::rowProfitRecord.text(),
                                 image("me_profit_record.svg"),
                                 push(QStringLiteral("/profit_record_page")),
                                 {}},
                                {QStringLiteral("meRowWorkOrder"),
                                 t::rowWorkOrder.text(),
                                 image("me_issue_feedback.svg"),
                                 push(QStringLiteral("/work_order_list")),
                                 {}}};
  if (profile.role == 2)
    services.push_back({QStringLiteral("meRowSpecialLines"),
                        t::rowSpecialLines.text(),
                        image("me_issue_feedback.svg"),
                        push(QStringLiteral("/my_special_line")),
                        {}});

  std::vector<RowSpec> account;
  // Exactly one of the two rows is added: an account with an email can change it, and one without
  // can bind one.
  if (!profile.email.isEmpty())
    account.push_back({QStringLiteral("meRowChangeEmail"),
                       t::rowChangeEmail.text(),
                       image("me_bind_account.svg"),
                       push(QStringLiteral("/user_change_email")),
                       {}});
  else
    account.push_back({QStringLiteral("meRowBindAccount"),
                       t::rowBindAccount.text(),
                       image("me_bind_account.svg"),
                       push(QStringLiteral("/user_bind_account")),
                       {}});
  account.push_back({QStringLiteral("meRowChangePassword"),
                     t::rowChangePassword.text(),
                     image("me_change_pw.svg"),
                     push(QStringLiteral("/user_change_pw")),
                     {}});
  account.push_back({QStringLiteral("meRowChangeNickName"),
                     t::rowChangeNickName.text(),
                     image("me_nike_name.svg"),
                     push(QStringLiteral("/user_change_name")),
                     {}});
  if (profile.role == 4) {
    // The raw pointer is good for as long as the handler can run, since the row that owns the
    // connection is a descendant of this page.
    QWidget* self = this;
    account.push_back({QStringLiteral("meRowCancelAccount"),
                       t::rowCancelAccount.text(),
                       image("me_exit.svg"),
                       [scopePtr, self] { confirmCancelAccount(*scopePtr, self); },
                       {}});
  }

  std::vector<RowSpec> about{{QStringLiteral("meRowCommonIssue"),
                              t::rowCommonIssue.text(),
                              image("me_issue_feedback.svg"),
                              push(QStringLiteral("/common_issue_page")),
                              {}}};
  const SiteSettings site = currentSiteSettings(scope_);
  // A missing version or client becomes a null string, and Qt compares null and empty strings as
  // equal. With both versions absent there is therefore no version row.
  const QString siteVersion = site.version ? site.version->version : QString();
  const ApiClient* api = accountApi(scope_);
  const QString appVersion = api ? api->appVersion() : QString();
  // Any difference shows the row, not just a higher number: site "2.1" against app "2.2" does so
  // too. If only the site version is missing, the null is replaced by "" so that the value label
  // is still created.
  if (siteVersion != appVersion)
    about.push_back({QStringLiteral("meRowVersion"), t::rowVersion.text(), image("me_version.svg"),
                     [this] { showUpgradeDialog(); }, siteVersion.isNull() ? QStringLiteral("") : siteVersion});
  about.push_back({QStringLiteral("meRowUserAgreement"),
                   t::rowUserAgreement.text(),
                   image("me_agreement.svg"),
                   push(QStringLiteral("/agreement")),
                   {}});
  about.push_back({QStringLiteral("meRowPrivacyPolicy"),
                   t::rowPrivacyPolicy.text(),
                   image("me_privacy.svg"),
                   push(QStringLiteral("/privacy")),
                   {}});
  about.push_back({QStringLiteral("meRowAboutUs"),
                   t::rowAboutUs.text(),
                   image("me_about_us.svg"),
                   push(QStringLiteral("/about_us_page")),
                   {}});

  column->addWidget(card(QStringLiteral("meServicesCard"), services));
  column->addWidget(card(QStringLiteral("meAccountCard"), account));
  column->addWidget(card(QStringLiteral("meAboutCard"), about));
  // Leaves clear room under the last card when the list is scrolled to its end; the stretch after
  // it keeps short lists at the top.
  column->addSpacing(80);
  column->addStretch(1);
  return list;
}

// Reads the settings again at the click instead of using those the row was built from. Without
// version data the dialog gets empty texts and an empty address rather than failing.
void MePage::showUpgradeDialog() {
  const SiteSettings site = currentSiteSettings(scope_);
  const VersionInfo version = site.version.value_or(VersionInfo{});
  openLinkDialog(this, {QStringLiteral("upgradeDialog"), version.version, version.note, t::cancel.text(),
                        t::upgrade.text(), QUrl(version.url)});
}

}  // namespace kelvra::ui

namespace kelvra::ui {
namespace {

// The account page is the phone home's second tab.
const bool kPhoneAccountTab = (setPhoneAccountTab([](AppScope& scope) -> QWidget* { return new MePage(scope); }), true);

}  // namespace
}  // namespace kelvra::ui
