/*
 * Turns the problems a Preferences object recorded while it was opened into texts for the user,
 * and shows such a text in a dialog. startupNotices only reads that record, so it can be called
 * repeatedly with the same result. Building a text and showing it are separate steps: nothing here
 * opens a dialog until showNoticeDialog is called.
 */
#include "ui/foundation/storage/storage_notices.hpp"
#include "ui/foundation/style/colors.hpp"

#include "ui/foundation/common/foundation_texts.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/storage/storage_texts.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/message_dialog.hpp"

#include <QPointer>

#include <memory>

KELVRA_REGISTER_TEXTS(storage_texts)

namespace kelvra::ui {

QStringList startupNotices(const Preferences& preferences) {
  QStringList notices;
  if (const auto& aside = preferences.setAside()) {
    // When the file could not be moved it is still under its original name, so that path is shown.
    const QString keptAs = aside->keptAs.isEmpty() ? preferences.filePath() : aside->keptAs;
    // Both values go in with one arg call, so a "%2" that happens to occur inside the reason is
    // not taken for the second placeholder.
    notices.append(storage_texts::preferencesSetAside.text().arg(aside->reason, keptAs));
  }
  if (const auto& problem = preferences.bodyKeyProblem())
    notices.append(storage_texts::bodyKeyUnusable.text().arg(*problem));
  return notices;
}

QString rulesNotUpdatedNotice(const QString& why) { return storage_texts::rulesNotUpdated.text().arg(why); }

void showNoticeDialog(DialogHost& dialogs, const QString& objectName, const QString& text) {
  // The button reaches its dialog through this holder, filled once it exists.
  auto self = std::make_shared<QPointer<QWidget>>();
  // The button keeps this plain pointer, so the host has to outlive the dialog.
  DialogHost* host = &dialogs;
  auto* dialog = new MessageDialog(objectName, {DialogIcon::Shape::Info, colors::primary},
                                   foundation_texts::notifyTitle.text(), text,
                                   {DialogButton{objectName + QStringLiteral("Close"), foundation_texts::iKnow.text(),
                                                 DialogButtonStyle::Accent, [host, self] {
                                                   // The QPointer turns null when the dialog is
                                                   // destroyed, so a late click does not pass a dead
                                                   // widget on.
                                                   if (*self) host->close(*self);
                                                 }}});
  *self = dialog;
  dialogs.open(dialog, {DialogPlacement::Centre, false});
}

}  // namespace kelvra::ui
