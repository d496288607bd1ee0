// Changes to the user's own rule file (acl_manual.conf). Both changes write the whole
// new content to a temporary file that is renamed into place, so the service never
// reads half a file; every line the change does not concern stays byte for byte.
#pragma once

#include <QString>

namespace kelvra::ui {

// Appends "\n" + `ruleLine`. False, with nothing written, when the file is missing or
// cannot be read or replaced.
bool appendRule(const QString& path, const QString& ruleLine);

// Removes the first line that equals `ruleLine` (the listed row the user chose); other
// rules with the same value, longer values that contain it, comments and the header
// stay. False when the file is missing, holds no such line, or cannot be replaced.
bool deleteRule(const QString& path, const QString& ruleLine);

}  // namespace kelvra::ui
