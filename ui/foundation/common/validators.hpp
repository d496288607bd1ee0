// Input checks of the account forms; each is true only when the whole text matches.
#pragma once

#include <QString>

namespace kelvra::ui {

// 6 to 12 letters or digits.
bool isValidPassword(const QString& text);
// An e-mail address: word characters with inner dots and hyphens, "@", a domain whose
// last part has at least two word characters.
bool isValidEmail(const QString& text);
// 6 to 18 letters or digits (callers skip the check for an empty code).
bool isValidInviteCode(const QString& text);

}  // namespace kelvra::ui
