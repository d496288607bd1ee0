// The interface's spacing and corner steps. Layouts take their margins and gaps from
// here so that pages line up with each other.
#pragma once

namespace kelvra::ui::spacing {

inline constexpr int xs = 4;
inline constexpr int s = 8;
inline constexpr int m = 12;
inline constexpr int l = 16;
inline constexpr int xl = 24;
inline constexpr int xxl = 32;

// The margins of a page's body inside the shell (left/right, top, bottom).
inline constexpr int pageSide = 24;
inline constexpr int pageTop = 16;
inline constexpr int pageBottom = 24;

}  // namespace kelvra::ui::spacing

namespace kelvra::ui::radius {

inline constexpr int s = 6;   // fields, small chips
inline constexpr int m = 10;  // cards, buttons
inline constexpr int l = 12;  // dialogs

}  // namespace kelvra::ui::radius

namespace kelvra::ui::sizes {

inline constexpr int button = 40;      // a text button's height; pills round it fully
inline constexpr int bigButton = 48;   // the full-width buttons of the account forms
inline constexpr int iconButton = 36;  // back arrow, drawer toggle
inline constexpr int icon = 20;
inline constexpr int pageHeader = 56;

}  // namespace kelvra::ui::sizes
