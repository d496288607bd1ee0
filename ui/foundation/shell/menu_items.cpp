/*
 * Builds the side menu's entries from the user profile and decides which of them the current
 * location lights. The role and the presence of an email address choose the entries that vary; the
 * rest are fixed, in display order. Highlighting compares the start of the location with an
 * entry's route, and a group opens when that test succeeds for one of its sub-entries.
 */
#include "ui/foundation/shell/menu_items.hpp"

#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/shell/cancel_account.hpp"

namespace kelvra::ui {

namespace t = foundation_texts;

std::vector<MenuItem> buildMenuItems(const std::optional<UserProfile>& profile) {
  // Without a profile the role is -1, which matches no role tested below, so just the common
  // entries appear.
  const qint64 role = profile ? profile->role : -1;
  const bool hasEmail = profile && !profile->email.isEmpty();
  std::vector<MenuItem> items;
  items.push_back({"/home", "assets/images/menu/home.svg", {}, &t::menuHome});
  // Its place in the code is its place in the menu: role 2 sees it between Home and the package
  // entry.
  if (role == 2) items.push_back({"/my_special_line", "assets/images/menu/special.svg", {}, &t::menuSpecialLines});
  items.push_back({"/market", "assets/images/menu/market.svg", {}, &t::menuVipPackage});
  items.push_back({"/work_order_list", "assets/images/menu/ticket.svg", {}, &t::menuWorkOrder});
  // The empty route is what makes this a group.
  items.push_back({"",
                   "assets/images/menu/profit.svg",
                   {{"/profit_record_page", "assets/images/menu/profit.svg", &t::menuProfit, {}},
                    {"/coupon_page", "assets/images/menu/coupon.svg", &t::menuCoupon, {}},
                    {"/invite_friend_page", "assets/images/menu/invite.svg", &t::menuInviteFriend, {}}},
                   &t::menuProfit});
  // Assembled step by step because its sub-entries depend on the profile. Exactly one of the
  // change and bind entries is added; a missing profile counts as having no email and gets the
  // bind entry.
  MenuItem account{"", "assets/images/menu/account.svg", {}, &t::menuMyAccount};
  if (hasEmail)
    account.subItems.push_back({"/user_change_email", "assets/images/menu/email.svg", &t::menuChangeEmail, {}});
  else account.subItems.push_back({"/user_bind_account", "assets/images/menu/email.svg", &t::menuBindAccount, {}});
  account.subItems.push_back({"/user_change_pw", "assets/images/menu/password.svg", &t::menuChangePassword, {}});
  account.subItems.push_back({"/user_change_name", "assets/images/menu/name.svg", &t::menuChangeNickName, {}});
  // The action takes the place of opening the route, so "/404" is not visited from here. The route
  // must still not be empty of meaning to isItemHighlighted, which compares it like any other.
  if (role == 4)
    account.subItems.push_back({"/404", "assets/images/menu/cancel.svg", &t::menuCancelAccount, confirmCancelAccount});
  items.push_back(std::move(account));
  items.push_back({"",
                   "assets/images/menu/platform.svg",
                   {{"/common_issue_page", "assets/images/menu/help.svg", &t::menuCommonIssue, {}},
                    {"/agreement", "assets/images/menu/doc.svg", &t::menuUserAgreement, {}},
                    {"/privacy", "assets/images/menu/doc.svg", &t::menuPrivacyPolicy, {}},
                    {"/about_us_page", "assets/images/menu/about.svg", &t::menuAboutUs, {}}},
                   &t::menuPlatform});
  return items;
}

// An empty label counts as none: with "" and "/market" the result is "/market", while the label
// "/coupon_page" wins over any router location.
QString highlightedLocation(const std::optional<QString>& routeLabel, const QString& routerLocation) {
  return routeLabel && !routeLabel->isEmpty() ? *routeLabel : routerLocation;
}

bool isItemHighlighted(const QString& route, const QString& location) {
  // Every string starts with the empty string, so without this test each group's own route would
  // match all locations.
  if (route.isEmpty()) return false;
  // "/home" is never a location of its own: the router sends it to the desktop home or
  // the running connection's page, and Home stands for those.
  if (route == QLatin1String("/home"))
    return location.startsWith(route) || location.startsWith(QLatin1String("/desktop_home")) ||
           location.startsWith(QLatin1String("/kelvra"));
  // A prefix is enough, so "/market?id=3" lights the entry of "/market".
  return location.startsWith(route);
}

// For "/coupon_page" the profit group matches at its second sub-entry and opens. An item without
// sub-entries gives false.
bool isGroupExpanded(const MenuItem& group, const QString& location) {
  for (const auto& sub : group.subItems)
    if (isItemHighlighted(sub.route, location)) return true;
  return false;
}

}  // namespace kelvra::ui
