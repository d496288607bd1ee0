// The interface's type scale: a few sizes by role and the weights they come in.
//
// WenQuanYi Micro Hei, the Chinese face here, has neither a bold nor an italic face, and
// Qt would fake them by smearing the outlines. So a weight or a slant is used only where
// the language's text has a real face for it; elsewhere a role is set apart by its size
// and colour alone.
#pragma once

#include "ui/foundation/common/localized_text.hpp"

#include <QColor>
#include <QFont>
#include <QString>

namespace kelvra::ui::style {

enum class TextRole {
  Display,   // the product name on the welcome panel
  Headline,  // dialog titles, the invite code
  Title,     // page and header titles
  Heading,   // section titles, card titles
  Body,      // row texts, the main text of a card
  Label,     // notes and values beside a heading
  Caption,   // hints, secondary lines
  Small,     // time stamps, chips
};

enum class Weight { Regular, Medium, Strong };

int pixelSize(TextRole role);

// Whether the language's text has a real face of this weight (or an italic face).
bool hasRealWeight(Language language, Weight weight);
bool hasRealItalic(Language language);

// The CSS weight that comes out right in the app's language (400 where faking it would smear).
int cssWeight(Weight weight);

// A font of the role for painters (the connect button's caption, the bubbles).
QFont font(TextRole role, Weight weight = Weight::Regular);

// "#rrggbb", or "rgba(r,g,b,a)" for a see-through colour: how a token goes into a sheet.
QString css(const QColor& colour);

}  // namespace kelvra::ui::style
