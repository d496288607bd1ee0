// Texts of the interface's foundation: the shell and its menu, the account status strip,
// the account cancellation, the error page and the shared views.
#pragma once

#include "ui/foundation/common/declare_texts.hpp"

// Each row becomes one LocalText: X(menuHome, "Home", "首页") gives the constant menuHome with the
// key "menuHome" and the two forms. The name must therefore be a C++ identifier that is unique in
// this list and is not kAll, which the table itself takes. A long text is split into adjacent
// literals, which the compiler joins, so a space at the break belongs inside one of them. Each
// line but the last ends in a backslash, or the macro would stop there. Spaces and line breaks
// inside a form are kept as written, such as the leading space of " days to expire".
#define KELVRA_FOUNDATION_TEXTS(X)                                                           \
  X(productName, "Kelvra", "Kelvra")                                                         \
  X(menuHome, "Home", "首页")                                                                \
  X(menuSpecialLines, "Static & Exclusive", "我的专线")                                      \
  X(menuVipPackage, "VIP Package", "VIP套餐")                                                \
  X(menuWorkOrder, "Work Order", "我的工单")                                                 \
  X(menuProfit, "profit", "我的权益")                                                        \
  X(menuCoupon, "Coupon", "优惠券")                                                          \
  X(menuInviteFriend, "Invite Friend", "邀请好友")                                           \
  X(menuMyAccount, "My Account", "个人中心")                                                 \
  X(menuBindAccount, "Bind Account", "绑定账号")                                             \
  X(menuChangeEmail, "Change Email", "修改邮箱")                                             \
  X(menuChangePassword, "Change Password", "修改密码")                                       \
  X(menuChangeNickName, "Change Nike Name", "修改昵称")                                      \
  X(menuCancelAccount, "Cancle Account", "注销账号")                                         \
  X(menuPlatform, "platform", "平台信息")                                                    \
  X(menuCommonIssue, "Common Issue", "常见问题")                                             \
  X(menuUserAgreement, "User Agreement", "用户协议")                                         \
  X(menuPrivacyPolicy, "PrivacyPolicy", "隐私政策")                                          \
  X(menuAboutUs, "About Us", "关于我们")                                                     \
  X(statusRemain, "Remain", "剩余流量")                                                      \
  X(statusTrafficPackets, "traffic packets", "流量包")                                       \
  X(statusVipExpired, "Your Vip has expired", "vip线路套餐已过期")                           \
  X(statusVipStillHas, "vip still has", "vip将在")                                           \
  X(statusDaysToExpire, " days to expire", "天到期")                                         \
  X(statusAccountLimited, "Account Limited", "使用受限")                                     \
  X(notifyTitle, "Notify", "提示")                                                           \
  X(iKnow, "I Know", "我知道了")                                                             \
  X(cancel, "Cancle", "取消")                                                                \
  X(cancelAccountNotice,                                                                     \
    "After logging out of the account, it will be permanently deleted, and other devices "   \
    "that have already logged in to this account will also be unable to continue using it!", \
    "请注意:\n [1] 一个设备仅支持注册一个账号,再次注册将失败,可登录其他账号!\n[2] "          \
    "注销账号后，账号将永久删除，其他已登录此账号的设备也将无法继续使用!")                   \
  X(loading, "Loading...", "正在加载。。。")                                                 \
  X(networkError, "Network Error", "网络异常")                                               \
  X(cancelAccountRefused, "Failed to cancel account. You still have active subscriptions.",  \
    "注销失败，您的账号下还有未过期的资产")                                                  \
  X(innerError, "Inner Error", "内部异常")                                                   \
  X(copyLabel, "copy", "已复制")                                                             \
  X(copied, "Copied", "已复制")                                                              \
  X(unknownCountry, "Unknown", "未知")                                                       \
  X(openMenu, "Menu", "菜单")                                                                \
  X(back, "Back", "返回")                                                                    \
  X(connect, "Connect", "连接")                                                              \
  X(sideMenu, "Side menu", "侧边菜单")                                                       \
  X(accountStatus, "Account status", "账户状态")                                             \
  X(dialogMask, "Dialog background", "对话框背景")                                           \
  X(notice, "Notice", "通知")

// Expands the list twice inside kelvra::ui::foundation_texts: first into the constants, then into
// kAll, an array of their addresses in row order. A new row thus reaches both the code and the
// registered table with no second edit. The macro opens the namespace itself, so this line has to
// stay at global scope; inside another namespace, the full name used for registration would not
// find kAll. The constants and kAll are inline, so files that include this header share one object
// per text, and their static storage keeps the span and string views in a registered table valid.
KELVRA_DECLARE_TEXTS(foundation_texts, KELVRA_FOUNDATION_TEXTS)
