// What assistive tools see of the lines list: a list whose children are its rows. A line
// row is a list item named by the line, described by its country, features, bandwidth,
// delay and days left in the interface's language, and it offers the press action,
// which picks the line as a click does, and the focus action. A header row and the
// introduction card hand on their widgets (the group's title and ping button, the
// card's text and buttons).
#pragma once

namespace kelvra::ui {

// Installs the accessibility factory for LinesListView (once; later calls do nothing).
void installLinesViewAccessibility();

}  // namespace kelvra::ui
