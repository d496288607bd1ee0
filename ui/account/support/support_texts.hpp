// The texts of the support pages: tickets, invitation, agent, help, about, documents.
#pragma once

#include "ui/foundation/common/declare_texts.hpp"

// One row for each text: its name, then English, then Chinese. The list is a macro that applies X
// to each row, so a row is added in one place and X must take three arguments. Each row but the
// last ends with a backslash, since the whole list is one logical line; a line comment between
// rows would swallow those after it. Neighbouring string literals join into one text, as in
// inviteRules. The four issue titles also serve as prefixes matched against a route's topic, so
// rewording one changes which topics open its section.
#define KELVRA_SUPPORT_TEXTS(X)                                                                             \
  X(accountIssue, "Account issue", "账号问题")                                                              \
  X(financeIssue, "Finance issue", "财务问题")                                                              \
  X(lineIssue, "Line issue", "节点问题")                                                                    \
  X(others, "Others", "其他")                                                                               \
  X(sectionLoading, "loading", "loading")                                                                   \
  X(documentLoading, "Loading...", "正在加载。。。")                                                        \
  X(tagline, "A fast, secure, and stable network proxy tool", "快速，安全，稳定的网络代理工具")             \
  X(version, "Version ", "Version ")                                                                        \
  X(myInviteCode, "My Invite Code", "我的邀请码")                                                           \
  X(copyInviteCode, "Copy Invite Code", "复制邀请码")                                                       \
  X(inviteRules,                                                                                            \
    "Invitation rule description: \n. 1 After downloading and installing, friends need to fill in the "     \
    "invitation code of the inviter on the [Me - Account Binding] page. The binding will take effect "      \
    "after successful binding. \n. 2 Account binding only occurs once, please remind friends. \n. 3 "       \
    "After successful binding, both the inviter and invited friends will receive a 3-day 10G traffic "      \
    "benefit.",                                                                                             \
    "邀请规则说明:\n.1好友下载安装好，需要在[我的-账号绑定]页面，填写邀请人的邀请码，绑定成功后生效\n"      \
    ".2账号绑定仅有一次，请提醒好友\n.3绑定成功以后,邀请人和邀请的好友，都将获得3天10G流量的福利")          \
  X(inviteStart, "I am using Kelvra and my invitation code is: \n", "我正在使用Kelvra.\n我的邀请码是:")     \
  X(inviteSite, "The official website  is: \n", "\n他家的官网是:")                                          \
  X(inviteEnd,                                                                                              \
    "After downloading and installing, in [Me - Account Binding], fill in my invitation code and you "      \
    "can get more trial benefits!",                                                                         \
    "\n下载安装后，在[我的-账号绑定]里，填写我的邀请码，你可以获得更多试用福利!")                           \
  X(agentTitle, "Agent", "代理商")                                                                          \
  X(agentNote, "Your agent report is kept by the service; ask support for details.",                        \
    "代理数据由服务端保存，详情请咨询客服。")                                                               \
  X(agentLoaded, "Agent report received.", "已获取代理报告。")                                              \
  X(loadingNotice, "loading", "loading")                                                                    \
  X(contactEmail, "Contact Email", "您的邮箱")                                                              \
  X(optional, "optional", "选填")                                                                           \
  X(yourTrouble, "Your trouble", "您的问题")                                                                \
  X(chooseQuestion, "Choose your question", "选择您的问题")                                                 \
  X(qNode, "Node connection issue", "节点连接问题")                                                         \
  X(qSpecial, "Static & Exclusive Node issue", "定制专线问题")                                              \
  X(qRecharge, "Recharge issue", "充值问题")                                                                \
  X(qApp, "App malfunction or improvement suggestions", "app故障或者改进建议")                              \
  X(qRoute, "Customized route consultation", "定制线路咨询")                                                \
  X(qOther, "Other questions", "其他问题")                                                                  \
  X(describeField, "Describe", "问题详情")                                                                  \
  X(submitOrder, "Submit Work Order", "提交工单")                                                           \
  X(submitting, "Submitting", "正在提交")                                                                   \
  X(submitFailed, "Submit Work Order Failed", "提交工单失败")                                               \
  X(submitSuccess, "Submit Success", "提交成功")                                                            \
  X(submitSuccessText, "Work order created successfully!\nYou can communicate with us on [My Work Order]!", \
    "工单创建成功!\n可在[我的工单]中和我们沟通!")                                                           \
  X(iKnow, "I Know", "我知道了")                                                                            \
  X(refresh, "Refresh", "刷新")                                                                             \
  X(newOrder, "New Order", "新建工单")                                                                      \
  X(time, "Time", "时间")                                                                                   \
  X(orderNumber, "Order number", "单号")                                                                    \
  X(issue, "Issue", "问题")                                                                                 \
  X(describe, "Describe", "详情")                                                                           \
  X(status, "Status", "状态")                                                                               \
  X(noRecord, "No Record", "无记录")                                                                        \
  X(loadingFailed, "Loading Failed! pull to retry!", "加载失败，下拉刷新!")                                 \
  X(loadingDots, "Loading...", "正在加载。。。")                                                            \
  X(errorCode, "Error Code:", "Error Code:")                                                                \
  X(innerError, "Inner Error", "内部异常")                                                                  \
  X(networkError, "Network Error", "网络异常")                                                              \
  X(closeOrder, "Close Work Order", "关闭工单")                                                             \
  X(send, "Send", "发送")                                                                                   \
  X(replyField, "Reply", "回复内容")                                                                        \
  X(messages, "Messages", "消息")                                                                           \
  X(back, "Back", "返回")

// Turns the rows above into named texts, used as support_texts::back and the like, so the list has
// to be defined before this line. Pages call text() for the wording to show; invitationText calls
// in(language) to choose the language itself. The help page stores the addresses of four of them
// in its section table. Some texts are only parts of a longer one: the version text ends in a
// space because the version number is put straight after it, and the three invitation parts are
// joined around the code and the site address, so such edges matter when a text is edited.
KELVRA_DECLARE_TEXTS(support_texts, KELVRA_SUPPORT_TEXTS)
