/*
 * Holds the steps both home pages run: releasing host events, starting a quick connection and
 * showing the guide. These are free functions that keep no state of their own; they work on what
 * AppScope offers and return quietly when an optional part of it is absent. The guide is split in
 * two, a check whether it is due and the dialog itself, so calling showUserGuide directly skips
 * the check.
 */
#include "ui/connection/home/quick_connect.hpp"

#include "ui/connection/access/line_access.hpp"
#include "ui/connection/common/connection_texts.hpp"
#include "ui/foundation/app/app_scope.hpp"
#include "ui/foundation/bridge/connection_state.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/config/proxy_settings_state.hpp"
#include "ui/foundation/state/lines_state.hpp"
#include "ui/foundation/storage/preferences.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace ct = connection_texts;

void resumeHostEvents(AppScope& scope) {
  if (scope.connectionState) scope.connectionState->resumeHostEvents();
}

void quickConnect(AppScope& scope, QWidget* page) {
  // A single special line is enough to rule out the quick node. If the first special line has
  // status 0, nothing is connected and there is no falling back to the quick node or to a later
  // line.
  if (scope.lines.specialLines().empty()) {
    if (const auto node = scope.lines.findQuickNode()) connectSharedNode(scope, page, *node);
    return;
  }
  const auto first = scope.lines.firstSpecialLine();
  if (first && first->status > 0) connectSpecialLine(scope, page, *first);
}

void showUserGuideIfDue(AppScope& scope, bool desktop) {
  if (scope.preferences.readIntroduceShown()) return;
  // Settings that are not there count as the site not asking for the guide.
  if (!scope.proxySettings || !scope.proxySettings->siteSettings().control.riskNotify) return;
  showUserGuide(scope, desktop);
}

void showUserGuide(AppScope& scope, bool desktop) {
  DialogHost* host = scope.dialogs;
  // Checked before the dialog is created, since the widget has no parent until the host gets it at
  // the end.
  if (!host) return;
  auto* dialog = new QWidget;
  dialog->setObjectName(QStringLiteral("userGuideDialog"));
  dialog->setAccessibleName(ct::userGuide.text());
  style::setSurface(dialog, style::Surface::Dialog);
  dialog->setMaximumWidth(520);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(10);
  auto* title = new QLabel(ct::userGuide.text(), dialog);
  title->setObjectName(QStringLiteral("userGuideTitle"));
  title->setTextFormat(Qt::PlainText);
  style::setText(title, {style::TextRole::Title, colors::text, style::Weight::Strong});
  column->addWidget(title);
  const LocalText* notes[] = {&ct::guideNote1, &ct::guideNote2, &ct::guideNote3, &ct::guideNote4};
  for (const LocalText* note : notes) {
    // The array holds the addresses of the text objects, so comparing pointers is enough to pick
    // out the first note.
    if (!desktop && note == &ct::guideNote1) continue;
    auto* text = new QLabel(note->text(), dialog);
    text->setObjectName(QStringLiteral("userGuideNote"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    style::setText(text, {style::TextRole::Label, colors::secondaryText});
    column->addWidget(text);
  }
  auto* button = new QPushButton(buttonText(ct::iKnow.text()), dialog);
  button->setObjectName(QStringLiteral("userGuideIKnow"));
  button->setAccessibleName(ct::iKnow.text());
  style::setButton(button, {style::ButtonKind::Primary, style::ButtonShape::Pill});

  Preferences* preferences = &scope.preferences;
  const QPointer<QWidget> view(dialog);
  // The flag is stored only by this click, so the guide stays due until then. The view is guarded
  // because the dialog may already be on its way out.
  QObject::connect(button, &QPushButton::clicked, dialog, [host, view, preferences] {
    preferences->saveIntroduceShown();
    if (view) host->close(view);
  });
  column->addWidget(button, 0, Qt::AlignRight);
  host->open(dialog, {DialogPlacement::Centre, false});
}

}  // namespace kelvra::ui
