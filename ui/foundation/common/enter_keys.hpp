// Enter in a dialog or page: a focused button is pressed, as Space would; elsewhere
// (a text field) Enter presses the container's submit button, when it has one.
#pragma once

class QAbstractButton;
class QWidget;

namespace kelvra::ui {

// Watches the Enter keys that reach `container` from the widgets inside it. `submit`
// (may be none) is pressed when no button has the focus.
void pressOnEnter(QWidget* container, QAbstractButton* submit = nullptr);

}  // namespace kelvra::ui
