#include "ui/foundation/shell/page_notice.hpp"

namespace kelvra::ui {

std::optional<NoticeToken> showPageNotice(const QObject* page, LoadingOverlay* overlay, NoticeKind kind,
                                          const QString& text, NoticeOptions options) {
  if (!overlay) return std::nullopt;
  const NoticeToken token = overlay->showNotice(kind, text, options);
  // The overlay is the context: a window closed first takes the connection with it.
  if (page) QObject::connect(page, &QObject::destroyed, overlay, [overlay, token] { overlay->dismiss(token); });
  return token;
}

}  // namespace kelvra::ui
