// Texts of the interface's own files and keys: what the user is told when one of them
// cannot be used, naming the file and what is wrong with it.
#pragma once

#include "ui/foundation/common/declare_texts.hpp"

#define KELVRA_STORAGE_TEXTS(X)                                                                       \
  X(preferencesSetAside,                                                                              \
    "Your saved preferences could not be read (%1). The file was kept as %2 and the program starts "  \
    "with fresh preferences: please log in again.",                                                   \
    "无法读取已保存的偏好设置(%1)。原文件已保留为 %2，程序将使用新的偏好设置启动，请重新登录。")      \
  X(bodyKeyUnusable,                                                                                  \
    "The body key cannot be used: %1. The account service cannot be reached until the key file is "   \
    "fixed.",                                                                                         \
    "通信密钥不可用:%1。修复密钥文件之前无法连接账户服务。")                                          \
  X(rulesNotUpdated, "The platform rules could not be updated (%1); the previous rules stay in use.", \
    "平台规则更新失败(%1)，将继续使用原有规则。")

KELVRA_DECLARE_TEXTS(storage_texts, KELVRA_STORAGE_TEXTS)
