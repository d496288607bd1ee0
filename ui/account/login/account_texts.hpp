// Texts of the account screens: the splash and welcome chooser, the account limit
// dialogs, the login and register pages, the me page and the account editing pages.
#pragma once

#include "ui/foundation/common/declare_texts.hpp"

// Holds the wording of the account screens as one list macro: an entry calls X with an identifier,
// the English text and the Chinese text, in that order. The macro produces nothing by itself;
// whoever expands it supplies X and decides what an entry becomes. Long texts are adjacent string
// literals that the compiler joins, so a space at a join must stand inside the quotes, and commas
// inside quotes do not split the arguments. Lines are spliced by the trailing backslash before
// comments are removed, so a // comment inside the list would swallow the entries after it.
#define KELVRA_ACCOUNT_TEXTS(X)                                                                                      \
  X(innerError, "Inner Error", "内部异常")                                                                           \
  X(loadingDots, "Loading...", "正在加载。。。")                                                                     \
  X(loading, "loading", "loading")                                                                                   \
  X(networkError, "Network Error", "网络异常")                                                                       \
  X(deviceRegistered, "This device has already registered an account", "本设备已经注册过账号")                       \
  X(helpLine1, "Connection to server failed ", "连接服务器失败")                                                     \
  X(helpLine2, "1:Please check if your local network is functioning properly", "1:请检查你的本地网路是否正常")       \
  X(helpLine3, "2:Contact us via email or Telegram customer service to obtain a new server address ",                \
    "2:通过邮件或者telegram客服联系我们，获取作新的服务器地址")                                                      \
  X(helpLine4, "3Customer service email: ", "3:客服邮箱：")                                                          \
  X(helpLine5, "4:Telegram: ", "4:telegram:")                                                                        \
  X(cancel, "Cancle", "取消")                                                                                        \
  X(ok, "Ok", "确定")                                                                                                \
  X(hostDialogTitle, "Please contact customer service to obtain the latest address",                                 \
    "请联系客服，获取最新的服务器地址")                                                                              \
  X(hostHint, "newest server host", "最新的服务器地址")                                                              \
  X(hostFormatError, "Host Format Error", "服务器地址格式错误")                                                      \
  X(hostSaved, "set new host success,reboot app!", "设置完毕，重启app生效!")                                         \
  X(slogan, "SAFE,STABLE,FAST", "安全,稳定,快速")                                                                    \
  X(accountLogin, "Accout Login", "账号登录")                                                                        \
  X(registAccount, "Regist Account", "注册账号")                                                                     \
  X(skipRegistration, "skip registration ,I want to try first ,GO ", "免注册,先试用,进入>>")                         \
  X(visitorModel, "Visitor Model", "游客模式")                                                                       \
  X(earth, "Server address help", "服务器地址帮助")                                                                  \
  X(iKnow, "I Know", "我知道了")                                                                                     \
  X(goOfficialWebsite, "Go official website", "访问官网")                                                            \
  X(useLimitedTitle, "Use Limited", "使用受限")                                                                      \
  X(useLimitedText,                                                                                                  \
    "We’ve detected that you’re accessing our service from an unsupported region. If you’re using a "                \
    "proxy tool, please disable it and try again.",                                                                  \
    "检测到您在我们不支持的地区使用,如果您有其他代理工具正在运行，请关闭它以后后在试")                               \
  X(accountLimitedTitle, "Account Limited", "使用受限")                                                              \
  X(accountLimitedText, "Your account has been restricted from use. For more information, you can contact us!",      \
    "你的账户已被限制使用，详细情况请联系客服")                                                                      \
  X(deviceLimitedTitle, "Device Limited", "设备受限")                                                                \
  X(deviceLimitedText, "The number of devices logged into your account exceeds the limit",                           \
    "你的账户登录的设备数量已超过限制")                                                                              \
  X(versionTooOldTitle, "Version Too Old", "版本不支持")                                                             \
  X(versionTooOldText, "Your app version is too old. Please download the latest version from our official website.", \
    "您的app版本太过老，请至我们的官网下载最新的版本!")                                                              \
  X(notifyTitle, "Notify", "提示")                                                                                   \
  X(oldAccountText, "This device has registered an account before and will log in with the old account",             \
    "当前设备以前注册过账号，将以旧账号登陆")                                                                        \
  X(email, "Email", "邮箱")                                                                                          \
  X(password, "Password", "密码")                                                                                    \
  X(passwordAgain, "Password again", "再次输入密码")                                                                 \
  X(passwordMismatch, "The two passwords differ", "两次输入的密码不一致")                                            \
  X(passwordHelp, "6-12 digit numbers with letters", "6-12位数字加字母")                                             \
  X(inviteCode, "Invite Code", "邀请码")                                                                             \
  X(optional, "optional", "选填")                                                                                    \
  X(loginTitle, "login", "登陆")                                                                                     \
  X(loginButton, "login", "登陆")                                                                                    \
  X(back, "Back", "返回")                                                                                            \
  X(emailFormatError, "Email Format Error", "邮件格式错误")                                                          \
  X(passwordFormatError, "Password Format Error", "密码格式错误")                                                    \
  X(inviteCodeError, "Invite code Error", "邀请码校验失败")                                                          \
  X(accountOrPasswordError, "Account or Password Error", "用户名或密码错误")                                         \
  X(emailInUse, "This email has been used, please change to another one", "邮箱被占用，请换一个邮箱")                \
  X(registerNotes,                                                                                                   \
    "1: The bound email is only for identity verification, and the official will not send advertising "              \
    "emails\n2: After binding the email, you can use the email to log in to the same account on multiple "           \
    "devices\n3: Please share your account carefully as there is a limit on the number of devices that can "         \
    "be logged in with the same account",                                                                            \
    "1:绑定的邮箱仅为了身份验证，官方不会发送广告邮件.\n2:绑定邮箱后，可以使用邮箱在多台设备登录同一个账号.\n"       \
    "3:请慎重分享您的账号，同一个账号登录的设备数量有限制.\n4:输入邀请码，邀请人和被邀请人都有额外福利")             \
  X(remain, "Remain", "剩余流量")                                                                                    \
  X(vipStillHas, "vip still has", "vip将在")                                                                         \
  X(daysToExpire, " days to expire", "天到期")                                                                       \
  X(vipExpired, "Your Vip has expired", "vip线路套餐已过期")                                                         \
  X(trafficPackets, "traffic packets", "流量包")                                                                     \
  X(tileVip, "VIP Package", "VIP套餐")                                                                               \
  X(tileCoupon, "Coupon", "优惠券")                                                                                  \
  X(tileFeedback, "FeedBack Issue", "问题反馈")                                                                      \
  X(tileAgent, "Agent", "代理商")                                                                                    \
  X(rowInviteFriend, "Invite Friend", "邀请好友")                                                                    \
  X(rowProfitRecord, "Profit Record", "权益记录")                                                                    \
  X(rowWorkOrder, "Work Order", "我的工单")                                                                          \
  X(rowSpecialLines, "Static & Exclusive", "我的专线")                                                               \
  X(rowChangeEmail, "Change Email", "修改邮箱")                                                                      \
  X(rowBindAccount, "Bind Account", "绑定账号")                                                                      \
  X(rowChangePassword, "Change Password", "修改密码")                                                                \
  X(rowChangeNickName, "Change Nike Name", "修改昵称")                                                               \
  X(rowCancelAccount, "Cancle Account", "注销账号")                                                                  \
  X(rowCommonIssue, "Common Issue", "常见问题")                                                                      \
  X(rowVersion, "Version", "版本更新")                                                                               \
  X(rowUserAgreement, "User Agreement", "用户协议")                                                                  \
  X(rowPrivacyPolicy, "PrivacyPolicy", "隐私政策")                                                                   \
  X(rowAboutUs, "About Us", "关于我们")                                                                              \
  X(upgrade, "upgrade", "升级")                                                                                      \
  X(bind, "Bind", "绑定")                                                                                            \
  X(nickName, "NikeName", "昵称")                                                                                    \
  X(inputNull, "Input Null", "未输入内容")                                                                           \
  X(bindSuccessful, "Bind Sucessful", "绑定成功")                                                                    \
  X(changeSuccess, "Change Success", "修改成功")

// The list is passed by name, without arguments, so that the declaring macro can expand it with
// its own X. Pages alias account_texts as t and read an entry as t::back.text(), so renaming an
// entry means changing its callers too, and the table name here must match the one given to
// KELVRA_REGISTER_TEXTS. The login and register constructors call text() while building their
// labels, so a label already built keeps the string it was given. The \n sequences in
// registerNotes become line breaks in the plain-text label of the notes card.
KELVRA_DECLARE_TEXTS(account_texts, KELVRA_ACCOUNT_TEXTS)
