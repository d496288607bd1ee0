/*
 * Holds the one installed HostServices pointer, without owning it, and the test for web addresses.
 * installHostServices has to come before the first hostServices call, which dereferences the
 * pointer.
 */
#include "ui/foundation/common/host_services.hpp"

#include <QtGlobal>

namespace kelvra::ui {
namespace {
HostServices* installed = nullptr;
}

HostServices& hostServices() {
  Q_ASSERT(installed);
  return *installed;
}

void installHostServices(HostServices* services) { installed = services; }

bool isOpenableWebAddress(const QUrl& url, bool allowHttp) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("https") || (allowHttp && scheme == QLatin1String("http"));
}

}  // namespace kelvra::ui
