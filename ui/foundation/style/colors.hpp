// The interface's colours, each named once by its role. Pages and painters use these
// names; no other file spells a colour (scripts/checks/theme_literals.py holds to it).
#pragma once

#include <QColor>

namespace kelvra::ui::colors {

// Brand and actions.
inline constexpr QColor primary{0x2f, 0x6f, 0xed};         // accent: primary buttons, links, lit entries
inline constexpr QColor primaryHover{0x25, 0x5e, 0xd6};    // a primary button under the pointer
inline constexpr QColor primaryMuted{0xa9, 0xbb, 0xe0};    // a disabled primary button
inline constexpr QColor primarySoft{0xe3, 0xeb, 0xfd};     // the lit menu entry, selected rows
inline constexpr QColor primaryOutline{0xc8, 0xd3, 0xea};  // the outline of secondary buttons
inline constexpr QColor brand{0x2d, 0x5b, 0xc4};           // the welcome and profile panels
inline constexpr QColor brandDeep{0x17, 0x2f, 0x78};       // the welcome panel's lower end
inline constexpr QColor brandLight{0x4f, 0x86, 0xf0};      // the profile panel's right end
inline constexpr QColor onBrand{0xff, 0xff, 0xff};         // text and marks on primary and brand
inline constexpr QColor onBrandMuted{0xdf, 0xe8, 0xff};    // quieter text on the brand panels
inline constexpr QColor reward{0xff, 0xd5, 0x4a};          // the visitor mode on the welcome panel

// Text.
inline constexpr QColor text{0x1d, 0x1d, 0x1f};
inline constexpr QColor secondaryText{0x4b, 0x55, 0x63};
inline constexpr QColor mutedText{0x8a, 0x8f, 0x99};  // captions, hints, the chevrons of rows

// States (the delay, days-left and connection colours of the connection screens).
inline constexpr QColor success{76, 175, 80};
inline constexpr QColor warning{255, 235, 59};
inline constexpr QColor warningText{0x8a, 0x6d, 0x1f};  // a warning note, readable on white
inline constexpr QColor danger{244, 67, 54};
inline constexpr QColor price{0xe0, 0x53, 0x3d};  // prices and rewards on the store cards

// Surfaces and lines.
inline constexpr QColor surface{0xff, 0xff, 0xff};      // cards, bars, dialogs, the shell's body
inline constexpr QColor background{0xf2, 0xf4, 0xf8};   // behind the cards, the side menu
inline constexpr QColor surfaceTint{0xf6, 0xf8, 0xfd};  // store and line cards, row hover
inline constexpr QColor hover{0xe9, 0xed, 0xf5};        // menu entries under the pointer
inline constexpr QColor divider{0xe1, 0xe5, 0xee};
inline constexpr QColor fieldLine{0xc9, 0xcf, 0xdb};  // the underline of a text field
inline constexpr QColor incomingBubble{0xe9, 0xeb, 0xf0};
inline constexpr QColor placeholderFlag{0x5b, 0x6b, 0x8c};  // a country without a flag

// Layers over the page.
inline constexpr QColor scrim{0, 0, 0, 110};          // behind dialogs and the menu drawer
inline constexpr QColor toast{30, 30, 30, 225};       // the notice and progress overlay
inline constexpr QColor onImage{255, 255, 255, 230};  // a caption's pill over a picture

}  // namespace kelvra::ui::colors
