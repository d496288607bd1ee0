// What both home pages share: releasing the held host events, quick connect and the
// user's guide.
#pragma once

class QWidget;

namespace kelvra::ui {

struct AppScope;

// Lets the service's events through (held, in order, until the first home page).
void resumeHostEvents(AppScope& scope);

// With no special line: the quick node, when the service named one that exists; else
// the first special line, when its status is above 0. Runs the access check and opens
// the connect page with auto-connect.
void quickConnect(AppScope& scope, QWidget* page);

// Shows the guide when it has not been confirmed yet and the site asks for it.
void showUserGuideIfDue(AppScope& scope, bool desktop);
// The guide itself ("I Know" stores "introduce" and closes it); the phone leaves out
// the first note.
void showUserGuide(AppScope& scope, bool desktop);

}  // namespace kelvra::ui
