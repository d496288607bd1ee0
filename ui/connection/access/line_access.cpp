/*
 * Decides whether a line may be used now and, when it may not, opens the dialog that says why. The
 * two denial functions are pure: they map a line or an account profile to an AccessDialog value,
 * or to nothing when use is allowed. checkSpecialLine and checkSharedLine feed that value to
 * openAccessDialog and report the verdict, and connectSharedNode and connectSpecialLine navigate
 * on a true verdict. One AccessDialog value selects both the texts with their buttons and the
 * object name, so a new enumerator needs a case in textsOf and in accessDialogName.
 */
#include "ui/connection/access/line_access.hpp"

#include "ui/connection/common/connection_texts.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/app/location.hpp"
#include "ui/foundation/app/route_table.hpp"
#include "ui/foundation/app/router.hpp"
#include "ui/foundation/common/base64_utf8.hpp"
#include "ui/foundation/state/account_state.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace kelvra::ui {

namespace ct = connection_texts;

std::optional<AccessDialog> specialLineDenial(const SpecialLine& line) {
  // Expiry is tested before status, so a line with remain 0 and status 0 is reported as expired,
  // not as under repair.
  if (line.remain <= 0) return AccessDialog::LineExpired;
  if (line.status == 0) return AccessDialog::LineRepairing;
  return std::nullopt;
}

// Without a profile nothing is denied, and a role outside 2 to 5 passes unchecked as well. A limit
// is reached when its value falls below 1.
std::optional<AccessDialog> sharedLineDenial(const std::optional<UserProfile>& profile) {
  if (!profile) return std::nullopt;
  // Both counters form one balance: flow 0 with pflow 500 gives 500 and passes, while flow -200
  // with pflow 150 gives -50 and counts as used up.
  const qint64 traffic = profile->flow + profile->pflow;
  const qint64 vipDays = profile->time;
  switch (profile->role) {
    case 5:
      // For this role either shortage leads to the same dialog, so the order of the two tests does
      // not matter here.
      if (traffic < 1 || vipDays < 1) return AccessDialog::VipExpiredShare;
      return std::nullopt;
    case 4:
      // Traffic is tested first for roles 4 and 3: when both traffic and days are used up, the
      // user sees the traffic dialog, not the expiry one.
      if (traffic < 1) return AccessDialog::TrafficUsed;
      if (vipDays < 1) return AccessDialog::VipExpired;
      return std::nullopt;
    case 3:
      if (traffic < 1) return AccessDialog::MonthTrafficUsed;
      if (vipDays < 1) return AccessDialog::VipExpired;
      return std::nullopt;
    case 2:
      // Role 2 is judged by traffic alone; its time value has no effect.
      if (traffic < 1) return AccessDialog::MonthTrafficUsed;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// The name is also the prefix of the dialog's child labels: openAccessDialog finds them as name +
// "Title" and name + "Text".
QString accessDialogName(AccessDialog dialog) {
  switch (dialog) {
    case AccessDialog::LineRepairing: return QStringLiteral("lineRepairingDialog");
    case AccessDialog::LineExpired: return QStringLiteral("lineExpiredDialog");
    case AccessDialog::MonthTrafficUsed: return QStringLiteral("monthTrafficUsedDialog");
    case AccessDialog::VipExpired: return QStringLiteral("vipExpiredDialog");
    case AccessDialog::TrafficUsed: return QStringLiteral("trafficUsedDialog");
    case AccessDialog::VipExpiredShare: break;
  }
  // VipExpiredShare breaks out of the switch to end here, so every path returns a name without a
  // default label in the switch.
  return QStringLiteral("vipExpiredShareDialog");
}

namespace {

// What one dialog shows. The pointers refer to the texts declared in connection_texts and own
// nothing; text() is called on them when the dialog is built. The way picks the set of buttons.
struct DialogTexts {
  const LocalText* first;
  const LocalText* second;  // none: one line only
  enum class Way { None, Market, Share } way;
};

DialogTexts textsOf(AccessDialog dialog) {
  switch (dialog) {
    case AccessDialog::LineRepairing: return {&ct::lineRepairing, nullptr, DialogTexts::Way::None};
    case AccessDialog::LineExpired: return {&ct::lineExpired, &ct::lineExpiredHint, DialogTexts::Way::None};
    case AccessDialog::MonthTrafficUsed:
      return {&ct::monthTrafficUsed, &ct::monthTrafficUsedHint, DialogTexts::Way::Market};
    case AccessDialog::VipExpired: return {&ct::vipExpired, &ct::vipExpiredHint, DialogTexts::Way::Market};
    // Used-up traffic and an expired VIP share one hint and differ in the first line; in the same
    // manner the Share case below reuses the vipExpired heading with a hint of its own.
    case AccessDialog::TrafficUsed: return {&ct::trafficUsed, &ct::vipExpiredHint, DialogTexts::Way::Market};
    case AccessDialog::VipExpiredShare: break;
  }
  return {&ct::vipExpired, &ct::vipExpiredShareHint, DialogTexts::Way::Share};
}

// Each stored line is shown with one leading blank.
QString shown(const LocalText& text) { return QStringLiteral(" ") + text.text(); }

}  // namespace

void openAccessDialog(AppScope& scope, QWidget* page, AccessDialog dialog) {
  // The scope's own host wins; the host of the page is the fallback. With neither, no dialog
  // appears, yet the check that called this still answers false.
  DialogHost* host = scope.dialogs ? scope.dialogs : dialogHostOf(page);
  if (!host) return;
  const DialogTexts texts = textsOf(dialog);
  // The dialog can outlive the page that asked for it, so the button actions hold a guarded
  // pointer that turns null when the page is destroyed.
  const QPointer<QWidget> pageGuard(page);
  Router* router = scope.router;
  // The button actions are built before the dialog exists. They share this holder, which is filled
  // just before the dialog is opened, so a click finds the finished view.
  auto view = std::make_shared<QPointer<QWidget>>();
  // Makes a button action that closes the dialog and then goes to the location; an empty location
  // means close and stay. The location is captured by value because the action runs long after
  // this function has returned.
  auto closeThen = [host, view, pageGuard, router](QString location) {
    return [host, view, pageGuard, router, location] {
      // Closing comes before the push, so the next page does not open beneath this dialog. If the
      // view is already gone, the close is skipped and the navigation still happens.
      if (*view) host->close(*view);
      if (!location.isEmpty() && pageGuard && router) router->push(location);
    };
  };
  std::vector<DialogButton> buttons;
  // None gives one button that closes. Market and Share both lead with "Buy Now" to /market; their
  // second button closes in the first case and goes to /invite_friend_page in the other.
  switch (texts.way) {
    case DialogTexts::Way::None:
      buttons.push_back({QStringLiteral("iKnowButton"), ct::iKnow.text(), DialogButtonStyle::Accent, closeThen({})});
      break;
    case DialogTexts::Way::Market:
      buttons.push_back({QStringLiteral("buyNowButton"), ct::buyNow.text(), DialogButtonStyle::Accent,
                         closeThen(QStringLiteral("/market"))});
      buttons.push_back({QStringLiteral("cancleButton"), ct::cancle.text(), DialogButtonStyle::Plain, closeThen({})});
      break;
    case DialogTexts::Way::Share:
      buttons.push_back({QStringLiteral("buyNowButton"), ct::buyNow.text(), DialogButtonStyle::Accent,
                         closeThen(QStringLiteral("/market"))});
      buttons.push_back({QStringLiteral("goShareButton"), ct::goShare.text(), DialogButtonStyle::Plain,
                         closeThen(QStringLiteral("/invite_friend_page"))});
      break;
  }
  const QString name = accessDialogName(dialog);
  // The second text is dereferenced just when there is one; LineRepairing has none and passes an
  // empty string instead.
  auto* content = new MessageDialog(name, {}, shown(*texts.first), texts.second ? shown(*texts.second) : QString(),
                                    std::move(buttons));
  content->setMaximumWidth(460);
  // The labels are looked up by object name after construction. A label that is not found is
  // skipped, so the dialog still opens with its default look.
  if (auto* title = content->findChild<QLabel*>(name + QStringLiteral("Title"))) {
    title->setWordWrap(true);
    style::setText(title, {style::TextRole::Title, colors::text, style::Weight::Medium});
  }
  if (auto* text = content->findChild<QLabel*>(name + QStringLiteral("Text"))) {
    style::setText(text, {style::TextRole::Label, colors::mutedText});

    // Without a second line the empty label is hidden, so it takes up no room in the layout.
    text->setVisible(texts.second != nullptr);
  }
  *view = content;
  host->open(content, {DialogPlacement::Centre, true});
}

// The result depends on the denial alone, not on whether a dialog could be shown, so callers can
// rely on false to stop.
bool checkSpecialLine(AppScope& scope, QWidget* page, const SpecialLine& line) {
  const auto denial = specialLineDenial(line);
  if (denial) openAccessDialog(scope, page, *denial);
  return !denial;
}

bool checkSharedLine(AppScope& scope, QWidget* page) {
  // The profile is read from the account at the moment of the check, so a renewed package counts
  // from the next tap on.
  const auto denial = sharedLineDenial(scope.account.profile());
  if (denial) openAccessDialog(scope, page, *denial);
  return !denial;
}

namespace {

// The page that ran the check may be the one the navigation removes, and the tap that
// started it may still be on the stack: navigate from the event loop, while it is shown.
void goToLater(AppScope& scope, QWidget* page, const QString& location) {
  // The router pointer is copied out here so that the delayed call holds no reference to the scope
  // or to this function's arguments.
  Router* router = scope.router;
  if (!router || !page) return;
  // The page is the timer's context object: Qt drops the call if the page is destroyed before the
  // event loop gets to it.
  QTimer::singleShot(0, page, [router, location] { router->open(location); });
}

}  // namespace

void connectSharedNode(AppScope& scope, QWidget* page, const SharedNode& node) {
  // The location is built at once from the node, so the caller's node need not live until the
  // delayed navigation.
  if (checkSharedLine(scope, page)) goToLater(scope, page, connectLocation(node, true));
}

void connectSpecialLine(AppScope& scope, QWidget* page, const SpecialLine& line) {
  if (checkSpecialLine(scope, page, line)) goToLater(scope, page, connectLocation(line, true));
}

}  // namespace kelvra::ui
