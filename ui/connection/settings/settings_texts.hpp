// The texts of the settings page and the proxy rule editor.
#pragma once

#include "ui/foundation/common/declare_texts.hpp"

// An X-macro table: whoever expands it supplies X, which is applied once to every entry with an
// identifier, the English text and the Chinese text, in that order. Commas inside the quotes do
// not split arguments, so autoWhiteNote still passes three. Every line except the last needs its
// closing backslash; an entry appended after `failed` needs one added to that line first. A //
// comment cannot stand between entries: the backslash joins the lines before comments are removed,
// so the rest of the table would vanish with it. The spaces that open domain and ruleType belong
// to the texts.
#define KELVRA_SETTINGS_TEXTS(X)                                                                                \
  X(title, "Setting", "设置")                                                                                   \
  X(back, "Back", "返回")                                                                                       \
  X(defaultProxyMode, "Default Proxy Model", "默认代理模式")                                                    \
  X(globalProxy, "Global Proxy", "全局代理")                                                                    \
  X(globalProxyNote, "All data is accessed through a proxy, and the data usage is relatively high.",            \
    "所有的数据都通过代理方式访问,流量消耗最快")                                                                \
  X(autoWhite, "Branch Base Rule", "智能分流-白名单")                                                           \
  X(autoWhiteNote, "Traffic is filtered by built-in rules—fast, stealthy, but rules have limits.",              \
    "根据内置规则,来区分流量,打开速度快，隐蔽性强,但是规则有局限性")                                            \
  X(autoDns, "Branch Base DNS", "智能分流-DNS")                                                                 \
  X(autoDnsNote, "DNS-resolved traffic splitting: slower, less stealthy, precise, least data usage.",           \
    "根据dns解析来区分流量, 打开速度稍慢，隐蔽弱，分流精准，流量消耗最小")                                      \
  X(dns, "DNS", "DNS")                                                                                          \
  X(alibaba, "Alibaba", "阿里")                                                                                 \
  X(editSuccess, "Edit successful. It will take effect after restarting the app.", "修改成功，需重启app后生效") \
  X(editRules, "Edit Proxy Rule", "编辑代理规则")                                                               \
  X(rulesNote, "Note: Custom proxy rules only take effect in the smart routing proxy mode.",                    \
    "提示:自定义的代理规则，仅在智能分流的代理模式下有效果")                                                    \
  X(loading, "Loading...", "正在加载。。。")                                                                    \
  X(addRule, "Add Rule", "添加规则")                                                                            \
  X(deleteRule, "Delete", "删除")                                                                               \
  X(proxy, "Proxy", "代理访问")                                                                                 \
  X(direct, "Direct", "不经代理")                                                                               \
  X(reject, "Reject", "禁止访问")                                                                               \
  X(domain, " Domain", " 域名")                                                                                 \
  X(domainHint, "please input domain", "请输入域名或ip段")                                                      \
  X(ruleType, " Proxy Rule Type", " 分流类型")                                                                  \
  X(ok, "Ok", "确定")                                                                                           \
  X(cancel, "Cancle", "取消")                                                                                   \
  X(invalidRule, "please input valid domain", "请输入有效的域名或者ip网络端")                                   \
  X(failed, "Failed", "失败")

// The table goes in by name alone. A function-like macro with no parentheses after it is left
// unexpanded as an argument, so KELVRA_DECLARE_TEXTS can apply it to an X of its own. The table
// has to be defined above this point, and an identifier listed twice would reach that X twice, so
// keep each one distinct.
KELVRA_DECLARE_TEXTS(settings_texts, KELVRA_SETTINGS_TEXTS)
