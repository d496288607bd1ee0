/*
 * Shows the user's coupons as cards and redeems an open one. Both a load and a redeem put up a
 * progress notice, send their request and finish in a callback, which reports a failure through
 * the overlay and dismisses the progress notice at its end. A good load replaces coupons_ with the
 * ordered answer; a good redeem stores the returned profile and marks the coupon locally. Both
 * then call rebuild, which makes new cards from coupons_. The requests dereference the API client
 * without a check, so they rely on the route building the page only when one exists.
 */
#include "ui/account/store/coupon_page.hpp"

#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/shell/page_notice.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/store/record_list_view.hpp"
#include "ui/foundation/store/store_format.hpp"
#include "ui/foundation/store/store_texts.hpp"
#include "ui/foundation/store/store_widgets.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace t = store_texts;

namespace {
// Without an account API client the page cannot work: the error page stands in.
const PageRegistration kCouponRoute("/coupon_page", [](AppScope& scope, const RouteArgs&) -> QWidget* {
  return scope.api ? new CouponPage(StoreEnv{scope}) : nullptr;
});
}  // namespace

namespace {
// The first match wins, tested as open, then close, then over, without regard to case. A status
// such as "OPEN" gives the pending text, and one that matches none of the three is shown as it was
// received.
QString statusText(const QString& status) {
  const QString lower = status.toLower();
  if (lower.contains(QStringLiteral("open"))) return t::pending.text();
  if (lower.contains(QStringLiteral("close"))) return t::used.text();
  if (lower.contains(QStringLiteral("over"))) return t::invalid.text();
  return status;
}
bool isOpen(const Coupon& coupon) { return coupon.status.toLower().contains(QStringLiteral("open")); }
}  // namespace

// The first rebuild runs while coupons_ is still empty, so the list has its no-coupon text to show
// until the load started on the next line is answered.
CouponPage::CouponPage(StoreEnv env, QWidget* parent) : QWidget(parent), env_(env) {
  setObjectName(QStringLiteral("couponPage"));
  list_ = new RecordListView(QStringLiteral("couponList"));
  auto* refresh = refreshButton();
  connect(refresh, &QPushButton::clicked, this, &CouponPage::refreshCoupons);
  frameStorePage(this, env_.scope, list_, refresh, QStringLiteral("/coupon_page"));
  rebuild();
  refreshCoupons();
}

// Without a loaded profile the id is 0, and the requests are still sent with it.
qint64 CouponPage::uid() const {
  const auto& profile = env_.scope.account.profile();
  return profile ? profile->uid : 0;
}

// Prepending is what reverses the open coupons. For A open, B close, C open, D over, the open list
// grows to C, A and the rest to B, D, so the result is C, A, B, D.
QList<Coupon> CouponPage::orderCoupons(const QList<Coupon>& coupons) {
  QList<Coupon> open;
  QList<Coupon> rest;
  for (const auto& coupon : coupons) {
    if (coupon.status.contains(QStringLiteral("open"))) open.prepend(coupon);
    else rest.append(coupon);
  }
  return open + rest;
}

void CouponPage::refreshCoupons() { loadCoupons(); }

void CouponPage::loadCoupons() {
  const auto token =
      showPageNotice(this, env_.scope.overlay, NoticeKind::Progress, t::loadingLower.text(), {.tapCloses = false});
  // The callback reads the overlay again instead of keeping the pointer from the start of the
  // request, and each use allows for null. A missing answer gives the general error; an answer
  // with another code, or without data, shows its code. In both cases coupons_ and the cards stay
  // as they were.
  couponList(*env_.scope.api, uid(), this, [this, token](ApiResult<QList<Coupon>> answer) {
    auto* currentOverlay = env_.scope.overlay;
    if (!answer) {
      if (currentOverlay) currentOverlay->showNotice(NoticeKind::Error, t::innerError.text());
    } else if (answer->code != accountcodes::kSuccess || !answer->data) {
      if (currentOverlay)
        currentOverlay->showNotice(NoticeKind::Error, t::errorCodeSpaced.text() + QString::number(answer->code));
    } else {
      // An empty answer means the user has no coupons now.
      coupons_ = orderCoupons(*answer->data);
      rebuild();
    }
    // Only the progress notice goes; a message shown above stays its time.
    if (token && currentOverlay) currentOverlay->dismiss(*token);
  });
}

void CouponPage::redeemCouponFlow(const Coupon& coupon) {
  const auto token =
      showPageNotice(this, env_.scope.overlay, NoticeKind::Progress, t::loadingDots.text(), {.tapCloses = false});
  // The id is copied out because the callback runs later, when the caller's coupon reference may
  // no longer be valid.
  const qint64 id = coupon.id;
  redeemCoupon(*env_.scope.api, id, uid(), this, [this, token, id](ApiResult<UserProfile> answer) {
    auto* currentOverlay = env_.scope.overlay;
    if (!answer) {
      if (currentOverlay) currentOverlay->showNotice(NoticeKind::Error, t::innerError.text());
    } else if (answer->code == accountcodes::kSuccess && answer->data) {
      // The answer carries the complete profile, so the account state takes it over without a
      // further request. The coupon list is not part of that answer, which is why the coupon is
      // marked separately below.
      env_.scope.account.setUserProfile(*answer->data);
      if (currentOverlay) currentOverlay->showNotice(NoticeKind::Success, t::convertSuccess.text());
      markCouponUsed(id);
    } else if (answer->code == accountcodes::kCouponExpired) {
      if (currentOverlay) currentOverlay->showNotice(NoticeKind::Error, t::invalid.text());
    } else {
      if (currentOverlay)
        currentOverlay->showNotice(NoticeKind::Error, t::errorCodeSpaced.text() + QString::number(answer->code));
    }
    if (token && currentOverlay) currentOverlay->dismiss(*token);
  });
}

// Changes the local copy instead of loading again. With "close" as its status the coupon's card
// shows the used text and loses its redeem link. The list is not ordered again, so the card keeps
// its place until the next load.
void CouponPage::markCouponUsed(qint64 id) {
  for (auto& coupon : coupons_)
    if (coupon.id == id) coupon.status = QStringLiteral("close");
  rebuild();
}

// Makes a new card for each coupon in the order of coupons_; with none, the vector is empty and
// the no-coupon text is handed over for the list to show.
void CouponPage::rebuild() {
  std::vector<QWidget*> cards;
  for (const auto& coupon : coupons_) cards.push_back(buildCouponCard(coupon));
  list_->show(cards, t::noCoupon.text(), 50);
}

QWidget* CouponPage::buildCouponCard(const Coupon& coupon) {
  const QString name = QStringLiteral("coupon_%1").arg(coupon.id);
  auto* card = new QFrame;
  card->setObjectName(name);
  card->setAccessibleName(coupon.name);
  style::setSurface(card, style::Surface::TintCard);
  card->setMaximumWidth(560);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(spacing::l, spacing::m, spacing::l, spacing::m);
  layout->setSpacing(spacing::xs);

  auto* head = new QHBoxLayout;
  head->setSpacing(0);
  head->addWidget(plainLabel(coupon.name, name + QStringLiteral("_name"),
                             style::TextStyle{style::TextRole::Heading, colors::text, style::Weight::Medium}));
  const QColor colour = isOpen(coupon) ? colors::primary : colors::mutedText;
  head->addWidget(plainLabel(QStringLiteral(" (") + statusText(coupon.status) + QLatin1Char(')'),
                             name + QStringLiteral("_status"), style::TextStyle{style::TextRole::Label, colour}));
  head->addStretch();
  layout->addLayout(head);

  const style::TextStyle reward{style::TextRole::Body, colors::price};
  // Money decides what the card offers. With money at 0 and time at 30 it shows a line for 30 days
  // and then the traffic; with money above 0 it shows the money line alone, even if time or flow
  // is set. The days line is left out when time is 0 or less, but the traffic line stays.
  if (coupon.money <= 0) {
    if (coupon.time > 0) {
      auto* days = plainLabel(QString::number(coupon.time) + t::daysVip.text(), name + QStringLiteral("_days"), reward);
      days->setAlignment(Qt::AlignHCenter);
      layout->addWidget(days);
    }
    auto* flow = plainLabel(t::trafficFlow.text() + QLatin1Char(':') + trafficText(coupon.flow),
                            name + QStringLiteral("_flow"), reward);
    flow->setAlignment(Qt::AlignHCenter);
    layout->addWidget(flow);
  } else {
    auto* money = plainLabel(QLatin1Char(' ') + shortMoneyText(coupon.money) + t::dollar.text(),
                             name + QStringLiteral("_money"), reward);
    money->setAlignment(Qt::AlignHCenter);
    layout->addWidget(money);
  }
  auto* foot = new QHBoxLayout;
  // A validity that yields no date leaves the label out. The stretch after it still pushes the
  // redeem link to the right edge.
  if (const auto date = localDateText(coupon.validity))
    foot->addWidget(plainLabel(t::expiryDate.text() + *date, name + QStringLiteral("_expiry"),
                               style::TextStyle{style::TextRole::Caption, colors::secondaryText}));

  foot->addStretch();
  if (isOpen(coupon)) {
    auto* redeem = linkButton(t::redeem.text() + QStringLiteral(">>"), name + QStringLiteral("_redeem"));
    // The coupon is captured by value, since a later load replaces coupons_ and a reference into
    // it would dangle.
    connect(redeem, &QPushButton::clicked, this, [this, coupon] { redeemCouponFlow(coupon); });
    foot->addWidget(redeem);
  }
  layout->addLayout(foot);
  return card;
}

}  // namespace kelvra::ui
