// Button labels are plain text: "&" is shown as itself, never taken as a shortcut mark.
#pragma once

#include <QString>

namespace kelvra::ui {

inline QString buttonText(QString label) { return label.replace(QLatin1Char('&'), QLatin1String("&&")); }

}  // namespace kelvra::ui
