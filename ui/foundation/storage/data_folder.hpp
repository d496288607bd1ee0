// The desktop program's data folder, the root R of local_files.hpp: $XDG_DATA_HOME/kelvra
// (~/.local/share/kelvra). Earlier versions kept it one level deeper, in
// ~/.local/share/kelvra/kelvra (Qt's organization and application names, both "kelvra");
// the first call moves such a folder's contents up, once, when the new place holds
// none of them yet, so rule files and caches are not lost.
#pragma once

#include <QString>

namespace kelvra::ui {

QString kelvraDataFolder();

}  // namespace kelvra::ui
