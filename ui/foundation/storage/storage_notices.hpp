// What the user is told about the interface's own files at start: preferences that could
// not be read and were moved aside, a body key that cannot be used. Each text names the
// file and what is wrong with it, in the interface's language.
#pragma once

#include <QStringList>

namespace kelvra::ui {

class DialogHost;
class Preferences;

QStringList startupNotices(const Preferences& preferences);

// The notice of a rule update that failed for `why`.
QString rulesNotUpdatedNotice(const QString& why);

// Shows `text` in a dialog of its own (closed with "I Know"): these notices must outlast
// the loading notices of the pages that follow.
void showNoticeDialog(DialogHost& dialogs, const QString& objectName, const QString& text);

}  // namespace kelvra::ui
