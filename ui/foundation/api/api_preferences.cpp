#include "ui/foundation/api/api_preferences.hpp"

namespace kelvra::ui {

void MemoryApiPreferences::saveBackupHosts(const QStringList& hosts) {
  if (backupHosts && backupHosts->size() == hosts.size()) {
    bool same = true;
    for (const auto& host : hosts) same = same && backupHosts->contains(host);
    if (same) return;
  }
  backupHosts = hosts;
  ++backupHostWrites;
}

}  // namespace kelvra::ui
