// Views several pages share: the link dialog, the copy row and the support tickets'
// message bubble; and the copy action with its notice.
#pragma once

#include "ui/foundation/widgets/message_dialog.hpp"

#include <QUrl>
#include <QWidget>

namespace kelvra::ui {

struct LinkDialogSpec {
  QString objectName;
  QString title;
  QString text;
  QString cancelLabel;
  QString linkLabel;
  QUrl link;  // opened in the external browser (https only)
};

// An alert dialog with a cancel button (closes it) and a link button (opens the web
// address; the dialog stays). Opened so that a tap outside closes it.
void openLinkDialog(QWidget* context, const LinkDialogSpec& spec);

// The value view, a 10 gap and a "copy" button that puts `text` on the clipboard.
class CopyRow : public QWidget {
  Q_OBJECT
 public:
  CopyRow(const QString& objectName, QWidget* valueView, const QString& text, QWidget* parent = nullptr);
};

// Puts `text` on the clipboard, then shows the success notice "Copied".
void copyToClipboard(QWidget* context, const QString& text);

// One message of a support ticket: the header (time and icon) and the text in a bubble,
// blue on the right-hand side, grey on the left.
class MessageBubble : public QWidget {
  Q_OBJECT
 public:
  MessageBubble(const QString& time, const QString& content, bool rightHand, QWidget* parent = nullptr);
};

}  // namespace kelvra::ui
