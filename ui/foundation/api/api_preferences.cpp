/*
 * Counts the saves that change the backup hosts; an absent list counts as different from an empty
 * one.
 */
#include "ui/foundation/api/api_preferences.hpp"

namespace kelvra::ui {

bool MemoryApiPreferences::saveBackupHosts(const QStringList& hosts) {
  if (backupHosts == hosts) return true;
  backupHosts = hosts;
  ++backupHostWrites;
  return true;
}

}  // namespace kelvra::ui
