// The texts of the connection screens: the lines list, the connect page and its
// dialogs, the access dialogs and the home pages.
#pragma once

#include "ui/foundation/common/declare_texts.hpp"

// The single list behind the texts, one X(name, English, Chinese) entry per text; the macro passed
// as X decides what an entry turns into. Each line but the last must end in a backslash, and a //
// comment inside would swallow the lines joined after it. Adjacent literals merge into one string,
// so a long text split over lines needs its blank at the end of a piece. Leading and trailing
// blanks are part of a text: "The line still has " and " days to expire" joined around 5 read "The
// line still has 5 days to expire".
#define KELVRA_CONNECTION_TEXTS(X)                                                                                    \
  X(bandwidth, "Bandwidth", "带宽")                                                                                   \
  X(delay, "Delay", "延迟")                                                                                           \
  X(timeout, "Timeout", "超时")                                                                                       \
  X(staticExclusive, "Static & Exclusive", "定制专线")                                                                \
  X(daysToExpireBefore, "The line still has ", "线路还有")                                                            \
  X(daysToExpireAfter, " days to expire", "天到期")                                                                   \
  X(underMaintenance, "under maintenance", "线路检修中")                                                              \
  X(loading, "Loading...", "正在加载。。。")                                                                          \
  X(networkError, "Network Error", "网络异常")                                                                        \
  X(linesList, "Lines", "线路列表")                                                                                   \
  X(ping, "Ping", "测速")                                                                                             \
  X(introText,                                                                                                        \
    "\t\tWe will set up an exclusive line for you, providing a fixed IP address for your use only.This line can "     \
    "solve various account problems caused by IP pollution. Please refer to the detailed introduction for more "      \
    "information",                                                                                                    \
    ".专属线路,独立的ip\n.Ip地址固定不变，可避免ip污染导致的各种账号问题\n.不限制流量,只有带宽限制\n.详细介绍请查看") \
  X(introLink, "<Static & Exclusive>", "<定制专线>")                                                                  \
  X(buy, "buy", "购买")                                                                                               \
  X(lineIssueTopic, "Line issue", "节点问题")                                                                         \
  X(iKnow, "I Know", "我知道了")                                                                                      \
  X(buyNow, "Buy Now", "去购买")                                                                                      \
  X(cancle, "Cancle", "取消")                                                                                         \
  X(goShare, "Go Share", "去邀请")                                                                                    \
  X(lineRepairing,                                                                                                    \
    "Your dedicated line is being repaired due to a fault! You can contact our customer service or submit a work "    \
    "order.",                                                                                                         \
    "您的专线因故障正在修复中!可联系客服或者提交工单")                                                                \
  X(lineExpired, "Your dedicated line has expired", "您的专线已过期")                                                 \
  X(lineExpiredHint, "If you want to continue using it, please renew it at [My] - [My Line]",                         \
    "如需继续使用，请至[我的]-[我的专线]页面续费")                                                                    \
  X(monthTrafficUsed, "current month's package has been consumed.", "当月套餐内的流量已经消耗完")                     \
  X(monthTrafficUsedHint,                                                                                             \
    "If you continue to use, please purchase our data package package. Thank you for your recognition of our "        \
    "product.",                                                                                                       \
    "如继续使用，请购买我们的流量包套餐")                                                                             \
  X(vipExpired, "Your Vip has expired", "vip线路套餐已过期")                                                          \
  X(vipExpiredHint,                                                                                                   \
    "If you continue to use, please purchase our VIP package. Thank you for your recognition of our product.",        \
    "如继续使用，请购买我们的VIP套餐")                                                                                \
  X(trafficUsed, "Your traffic has been consumed.", "您的流量已经消耗完")                                             \
  X(vipExpiredShareHint,                                                                                              \
    "continue to use it, you can:\n 1. share our app to your friends to earn benefits \n 2. purchase our VIP \n "     \
    "Thank you for your recognition of our product.",                                                                 \
    "如继续使用，您可以:\n 1 向朋友推荐我们的产品,赚取福利\n 2 购买我们的套餐")                                       \
  X(notify, "Notify", "提示")                                                                                         \
  X(disconnectQuestion, "The line is connected, is it disconnected?", "线路已连接，是否断开")                         \
  X(keep, "Keep", "保持连接")                                                                                         \
  X(disconnect, "Disconnect", "断开连接")                                                                             \
  X(remainTraffic, "Remain Traffic", "剩余流量")                                                                      \
  X(ip, "Ip", "出口ip")                                                                                               \
  X(connecting, "Connecting...", "连接中...")                                                                         \
  X(connected, "connected", "已连接")                                                                                 \
  X(proxyModel, "Proxy Model", "代理模式")                                                                            \
  X(tunOff, "[tun mode off]", "[tun 模式]")                                                                           \
  X(tunOn, "[tun mode on]", "[tun 模式] 已开启")                                                                      \
  X(tunTitle, "Fully proxy system traffic", "增强模式,全面代理系统流量")                                              \
  X(tunHint,                                                                                                          \
    "strengthen browser proxy user access, it is recommended to use [Branch Base DNS] mode to divert traffic",        \
    "轻度浏览器代理用户无需开启，建议搭配[智能分流-dns]模式分流")                                                     \
  X(transmit, "Transmit", "上行")                                                                                     \
  X(receive, "Receive", "下行")                                                                                       \
  X(runTime, "Run Time", "运行时间")                                                                                  \
  X(specialLine, "Special Line", "专线")                                                                              \
  X(vipPackage, "VIP Package", "VIP套餐")                                                                             \
  X(expireBefore, "benefits will expire in ", "权益将在")                                                             \
  X(expireAfter, "day", "天后到期!")                                                                                  \
  X(expired, "Expired", "已到期")                                                                                     \
  X(renewal, "renewal", "立刻续费")                                                                                   \
  X(modeAutoWhite, "Branch Base Rule", "智能分流-白名单")                                                             \
  X(modeAutoWhiteNote, "Traffic is filtered by built-in rules—fast, stealthy, but rules have limits.",                \
    "根据内置规则,来区分流量,打开速度快，隐蔽性强,但是规则有局限性")                                                  \
  X(modeAutoDns, "Branch Base DNS", "智能分流-DNS")                                                                   \
  X(modeAutoDnsNote, "DNS-resolved traffic splitting: slower, less stealthy, precise, least data usage.",             \
    "根据dns解析来区分流量, 打开速度稍慢，隐蔽弱，分流精准，流量消耗最小")                                            \
  X(modeGlobal, "Global Proxy", "全局代理")                                                                           \
  X(modeGlobalNote, "All data is accessed through a proxy, and the data usage is relatively high.",                   \
    "所有的数据都通过代理方式访问,流量消耗最快")                                                                      \
  X(startFailed, "Start Failed", "启动失败")                                                                          \
  X(startFailedText, "Possible antivirus blockage. Please add Kelvra and kelvra_service to the exclusion list.",      \
    "可能是被杀毒软件拦截，请在杀毒软件中，将Kelvra 以及kelvra_service添加到信任区,如需协助，可提交工单")             \
  X(setting, "Setting", "设置")                                                                                       \
  X(refresh, "Refresh", "刷新")                                                                                       \
  X(quicklyConnect, "Quickly Connect", "一键快接")                                                                    \
  X(tabHome, "home", "线路")                                                                                          \
  X(tabMe, "me", "我的")                                                                                              \
  X(userGuide, "User's Guide", "使用指南")                                                                            \
  X(guideNote1, ". Using this software does not allow you to access the Internet anonymously",                        \
    ".使用本软件，并不能让您可以匿名访问互联网")                                                                      \
  X(guideNote2,                                                                                                       \
    ". The news from the internet is full of mud and sand. Please always maintain a skeptical attitude towards "      \
    "what you see and hear.",                                                                                         \
    ".外网的消息，泥沙俱下，请永远保持怀疑的态度对待你的所见所闻")                                                    \
  X(guideNote3,                                                                                                       \
    ". We have a blacklist risk control system. Visiting malicious websites or websites that pose a threat to "       \
    "national security can trigger risk control and result in account suspension.",                                   \
    ".我们有黑名单风控系统，访问恶意网站，或者有危害国家安全的网站，会触发风控，导致封号")                            \
  X(guideNote4, ". New users will receive 2GB of free data, limited to daily use", ".新用户赠送2G的流量，限当天使用")

KELVRA_DECLARE_TEXTS(connection_texts, KELVRA_CONNECTION_TEXTS)
