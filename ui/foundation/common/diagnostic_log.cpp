#include "ui/foundation/common/diagnostic_log.hpp"

namespace kelvra::ui {

#ifdef NDEBUG
// Nothing passes in the shipped build (QtFatalMsg is the level above every one we use).
Q_LOGGING_CATEGORY(uiLogCategory, "kelvra.ui", QtFatalMsg)
#else
Q_LOGGING_CATEGORY(uiLogCategory, "kelvra.ui", QtDebugMsg)
#endif

const QLoggingCategory& uiLog() { return uiLogCategory(); }

}  // namespace kelvra::ui
