// The interface's diagnostic logger: debug, info and error lines under the category
// "kelvra.ui". In the shipped build (NDEBUG) the category's filter passes nothing, so
// no line reaches the console; nothing is ever written to a file, and no behaviour
// depends on a log line. Never log secrets (tokens, keys, hosts' cipher texts).
#pragma once

#include <QLoggingCategory>

namespace kelvra::ui {

const QLoggingCategory& uiLog();

}  // namespace kelvra::ui

#ifdef NDEBUG
#define logDebug() QT_NO_QDEBUG_MACRO()
#define logInfo() QT_NO_QDEBUG_MACRO()
#define logError() QT_NO_QDEBUG_MACRO()
#else
#define logDebug() qCDebug(::kelvra::ui::uiLog)
#define logInfo() qCInfo(::kelvra::ui::uiLog)
#define logError() qCCritical(::kelvra::ui::uiLog)
#endif
