// The store's texts: market, checkout, coupons, order records and the user's special
// lines. Texts that exist in one language only carry it in both columns.
#pragma once

#include "ui/foundation/common/declare_texts.hpp"

// One row per text: the identifier used in code, the English and the Chinese. Spaces at the ends
// belong to the text, because many rows are fragments joined to a number or another text, as in
// "The line still has ", a count and " days to expire". Rows with equal English can differ in
// Chinese, as `convert` and `redeem` do, so they must not be merged. Every row but the last ends
// in a backslash, and a row added at the end needs one on the row before it. A // comment between
// rows would swallow the rows after it, since continued lines are joined first.
#define KELVRA_STORE_TEXTS(X)                                                                                     \
  X(refresh, "Refresh", "刷新")                                                                                   \
  X(loadingDots, "Loading...", "正在加载。。。")                                                                  \
  X(loadingLower, "loading", "loading")                                                                           \
  X(innerErrorLower, "inner error", "inner error")                                                                \
  X(innerError, "Inner Error", "内部异常")                                                                        \
  X(errorCode, "Error Code:", "Error Code:")                                                                      \
  X(errorCodeSpaced, "Error Code :", "Error Code :")                                                              \
  X(noPackages, "No information available, please contact customer service for assistance.",                      \
    "无线路套餐信息，可联系客服解决")                                                                             \
  X(linePackage, "Line Package", "线路套餐")                                                                      \
  X(monthPurchase, "Month Purchase", "月套餐")                                                                    \
  X(quarterPurchase, "Quarter Purchase", "季套餐")                                                                \
  X(yearPurchase, "Year Purchase", "年套餐")                                                                      \
  X(noteSeasonal, ".We recommend using seasonal packages for the best value for money!",                          \
    ".推荐使用季套餐，最具性价比! ")                                                                              \
  X(noteIepl,                                                                                                     \
    ".Our line uses a stable and low latency IEPL dedicated line network, so the price is "                       \
    "relatively expensive!",                                                                                      \
    ".使用稳定且低延迟的IEPL专线网络，所以价格偏贵！")                                                            \
  X(noteKeep, ".We hope to keep you with stable and high-speed products, not low prices!",                        \
    ".我们希望留住你的是稳定和高速的产品，而非低价!")                                                             \
  X(perMonth, "/month ", "/月 ")                                                                                  \
  X(day, "day", "天")                                                                                             \
  X(convert, "Convert", "折算")                                                                                   \
  X(dollarPerMonth, "dollar/month", "元/月")                                                                      \
  X(provided, "Provided", "提供")                                                                                 \
  X(plusNodes, "+nodes", "+个不同的线路")                                                                         \
  X(devicesOnline, " devices are online", "台设备同时在线")                                                       \
  X(stableIepl, "stable IEPL dedicated line network service", "稳定的IEPL专线网络")                               \
  X(dollar, "Dollar", "元")                                                                                       \
  X(trafficPackage, "Traffic package", "流量套餐")                                                                \
  X(trafficPackets, " traffic packets", "叠加流量包")                                                             \
  X(trafficOverlaid, "Overlaid use within the line package, only used to supplement traffic",                     \
    "流量包需在VIP线路套餐内叠加使用,仅用于补充流量")                                                             \
  X(doNotBuyAlone, "Do not purchase separately", "请勿单独购买")                                                  \
  X(trafficIntroLink, "<Introduction to Traffic Package>", "<流量套餐介绍>")                                      \
  X(staticExclusive, "Static & Exclusive", "定制专线")                                                            \
  X(unlimitedLead, "The dedicated line has unlimited traffic, and an additional ", "专线不限流量,每月额外赠送")   \
  X(unlimitedTail, " of regular line traffic will be given as a monthly bonus", "普通线路流量")                   \
  X(exclusiveNote, ".Exclusive line, independent IP, please check for details", ".专属线路,独立的ip,详情请查看")  \
  X(staticExclusiveLink, "<Static & Exclusive>", "<定制专线>")                                                    \
  X(lineIssueTopic, "Line issue", "节点问题")                                                                     \
  X(proxyIpLocation, "Proxy IP location:", "代理IP位置:")                                                         \
  X(bandwidth, "Bandwidth:", "线路带宽:")                                                                         \
  X(remaining, "remaining", "剩余")                                                                               \
  X(lines, "Lines", "条线路")                                                                                     \
  X(notifyTitle, " Notify", " 提示")                                                                              \
  X(vipRequired,                                                                                                  \
    " The flow package is only available for supplementing data within the validity period of the VIP "           \
    "package and cannot be used independently! Your VIP package has expired. You can directly purchase a "        \
    "VIP package to continue using the service!",                                                                 \
    " 流量包仅限在vip套餐有效期内补充流量,不能单独使用!您的vip套餐已经过期,直接购买vip套餐即可继续使用!")         \
  X(iKnow, "I Know", "我知道了")                                                                                  \
  X(bindEmailAdvice, " For the security of your account, we suggest that you bind a commonly used email address", \
    " 为了您的账户安全，建议您绑定一个常用邮箱")                                                                  \
  X(goBind, "Go Bind", "去绑定")                                                                                  \
  X(ignore, "Ignore", "忽略")                                                                                     \
  X(chooseDuration, "Choose your purchase duration", "选择您的购买时长")                                          \
  X(durationNote,                                                                                                 \
    "Due to the high cost of building a dedicated line and avoiding abuse, the dedicated line "                   \
    "package can be purchased starting from 3 months.",                                                           \
    "由于搭建专线的成本高，并且避免被滥用，专线套餐3个月起购,续订1个月起")                                        \
  X(months, "months", "个月")                                                                                     \
  X(cancel, "Cancle", "取消")                                                                                     \
  X(ok, "Ok", "确定")                                                                                             \
  X(queryingOrder, "Querying order", "正在查询订单")                                                              \
  X(paySuccess, "Pay Success!", "支付成功")                                                                       \
  X(orderNotPaid, "The order was not paid", "订单未支付")                                                         \
  X(platformUnsupported, "This payment method is not available on this device", "此设备不支持该支付方式")         \
  X(noBrowserTitle, "No browser could be opened", "无法打开浏览器")                                               \
  X(noBrowserText, "Copy the payment address below and open it in your browser to pay.",                          \
    "请复制下面的支付地址，在浏览器中打开并完成支付。")                                                           \
  X(paymentAddress, "Payment address", "支付地址")                                                                \
  X(noCoupon, "You don't have a coupon right now", "您现在没有优惠券")                                            \
  X(pending, "Pending", "待使用")                                                                                 \
  X(used, "Used", "已使用")                                                                                       \
  X(invalid, "invalid", "已过期")                                                                                 \
  X(daysVip, "day's VIP", "天的线路套餐")                                                                         \
  X(trafficFlow, "Traffic Flow", "流量")                                                                          \
  X(expiryDate, "expiry date:", "有效期:")                                                                        \
  X(redeem, "Convert", "立刻兑换")                                                                                \
  X(convertSuccess, "Convert Success", "兑换成功")                                                                \
  X(noRecord, "No Record", "无记录")                                                                              \
  X(buy, "buy", "购买")                                                                                           \
  X(price, "Price", "金额")                                                                                       \
  X(orderNumber, "Order number", "订单编号")                                                                      \
  X(noSpecialLine, "You haven't opened a Static & Exclusive  line yet", "您还没有定制专线")                       \
  X(changeRemark, "Change Remark", "修改备注")                                                                    \
  X(lineStillHas, "The line still has ", "线路还有")                                                              \
  X(daysToExpire, " days to expire", "天到期")                                                                    \
  X(renewal, "renewal", "立刻续费")                                                                               \
  X(remark, "Remark", "备注")                                                                                     \
  X(inputNull, "Input Null", "未输入内容")                                                                        \
  X(submitSuccess, "Submit Success", "提交成功")                                                                  \
  X(monthsPicker, "Months", "月数")

// The table is passed by its bare name: a function-like macro is not expanded until parentheses
// follow it, so the declaring macro can apply it to a row macro of its own. Callers reach a row as
// store_texts::ok and read it with text(), as the months dialog does through its short alias. The
// row's identifier is thus part of the code: renaming or removing a row means changing its uses
// too, while changing only the wording leaves them alone. The set name must match the one given to
// the registration in the .cpp.
KELVRA_DECLARE_TEXTS(store_texts, KELVRA_STORE_TEXTS)
