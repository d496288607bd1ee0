// A notice a page opens belongs to that page: when the page goes (left with back, or the
// stack replaced) while its request still runs, its notice goes with it, so no progress
// notice is left on screen with nothing to end it.
#pragma once

#include "ui/foundation/widgets/loading_overlay.hpp"

#include <optional>

namespace kelvra::ui {

// Shows the notice on `overlay` (none: nothing is shown) and dismisses that notice, if
// it is still the one showing, once `page` is destroyed.
std::optional<NoticeToken> showPageNotice(const QObject* page, LoadingOverlay* overlay, NoticeKind kind,
                                          const QString& text, NoticeOptions options = {});

}  // namespace kelvra::ui
