/*
 * Shows the rules found in a file and lets the user add or delete one, with the file as the single
 * source of truth. Reading is deferred: reload draws a loading line at once, and a zero timer then
 * reads the file and draws the rows. Both kinds of change go to the functions that rewrite the
 * file and end in finishChange, which reports the result and, on success, reloads. The displayed
 * list is therefore not edited in memory but read again.
 */
#include "ui/connection/settings/rule_editor.hpp"
#include "ui/foundation/style/colors.hpp"

#include "ui/connection/settings/manual_rule_file.hpp"
#include "ui/connection/settings/settings_texts.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/common/elided_label.hpp"
#include "ui/foundation/common/enter_keys.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/dialog_host.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QButtonGroup>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace kelvra::ui {

namespace {

QStringList readRuleLines(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives an empty list, just like a file without rules.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList rules;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    // A commented-out rule such as "#DOMAIN-SUFFIX,a.com,PROXY" also splits into three parts, so
    // the "#" needs its own test. Trimming comes first, which also removes the "\r" of Windows
    // line ends.
    if (isRuleLine(trimmed) && !trimmed.startsWith(QLatin1Char('#'))) rules.append(trimmed);
  }
  return rules;
}

struct PolicyLook {
  QString label;
  QColor colour;
};

// Direct in grey, Reject in red, Proxy in green.
PolicyLook policyLook(const QString& policy) {
  if (policy == QStringLiteral("DIRECT")) return {settings_texts::direct.text(), colors::mutedText};
  if (policy == QStringLiteral("REJECT")) return {settings_texts::reject.text(), colors::danger};
  // Any policy text other than the two above is shown as Proxy, because readRuleLines checks the
  // number of parts and not their content.
  return {settings_texts::proxy.text(), colors::success};
}

QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // QLabel guesses the format by default and could render text that looks like markup; plain text
  // shows it as written.
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  return label;
}

}  // namespace

RuleEditor::RuleEditor(QString manualRulePath, QWidget* parent) : QWidget(parent), path_(std::move(manualRulePath)) {
  setObjectName(QStringLiteral("ruleEditor"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing::s);
  auto* title = plainLabel(settings_texts::editRules.text(), QStringLiteral("ruleEditorTitle"), this);
  style::setText(title, {style::TextRole::Heading, colors::text, style::Weight::Strong});
  layout->addWidget(title);
  auto* note = plainLabel(settings_texts::rulesNote.text(), QStringLiteral("ruleEditorNote"), this);
  note->setWordWrap(true);
  style::setText(note, {style::TextRole::Caption, colors::warningText});
  layout->addWidget(note);
  list_layout_ = new QVBoxLayout;
  list_layout_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(list_layout_);
  reload();
}

// Until the timer fires, rules() still returns the lines of the former read, so loaded() tells
// whether they are current.
void RuleEditor::reload() {
  loaded_ = false;
  const quint64 generation = ++generation_;
  showList();
  // With the editor as context object, Qt drops the call if the editor is destroyed first.
  QTimer::singleShot(0, this, [this, generation] {
    // Two calls in a row get generations 1 and 2. The first timer then finds 1 against 2 and
    // leaves, so the file is read once and the list is drawn once.
    if (generation != generation_) return;  // a newer read took over
    rules_ = readRuleLines(path_);
    loaded_ = true;
    showList();
  });
}

// Builds the list anew on each call instead of updating rows, so the numbers in the object names
// start at 0 again and follow the file order. While loaded_ is false, it holds just the loading
// line.
void RuleEditor::showList() {
  delete list_;
  list_ = new QWidget(this);
  list_->setObjectName(QStringLiteral("ruleList"));
  list_layout_->addWidget(list_);
  auto* layout = new QVBoxLayout(list_);
  layout->setContentsMargins(0, 0, 0, 0);
  if (!loaded_) {
    auto* loading = plainLabel(settings_texts::loading.text(), QStringLiteral("ruleListLoading"), list_);
    style::setEmptyState(loading);
    layout->addWidget(loading);
    return;
  }
  auto* box = new QFrame(list_);
  box->setObjectName(QStringLiteral("ruleBox"));
  style::setSurface(box, style::Surface::Card);
  layout->addWidget(box);
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(spacing::m, spacing::xs, spacing::m, spacing::xs);
  rows->setSpacing(2);

  auto* add = new QPushButton(buttonText(QStringLiteral("＋  ") + settings_texts::addRule.text()), box);
  add->setObjectName(QStringLiteral("addRule"));
  add->setAccessibleName(settings_texts::addRule.text());
  style::setButton(add, {style::ButtonKind::Link, style::ButtonShape::Rounded, sizes::iconButton});
  connect(add, &QPushButton::clicked, this, &RuleEditor::openAddDialog);
  rows->addWidget(add);

  for (qsizetype i = 0; i < rules_.size(); ++i) {
    const QString line = rules_[i];
    // Reading parts[1] and parts[2] below relies on readRuleLines, which keeps only lines of
    // exactly three parts. "DOMAIN-SUFFIX,a.com,DIRECT" gives the value "a.com" and the policy
    // "DIRECT".
    const QStringList parts = line.split(QLatin1Char(','));
    auto* row = new QWidget(box);
    row->setObjectName(QStringLiteral("ruleRow%1").arg(i));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 2, 0, 2);
    auto* remove = new QPushButton(QStringLiteral("—"), row);
    remove->setObjectName(QStringLiteral("deleteRule%1").arg(i));
    remove->setAccessibleName(settings_texts::deleteRule.text() + QLatin1Char(' ') + parts[1]);
    remove->setFixedSize(24, 24);
    style::setButton(remove, {style::ButtonKind::Danger, style::ButtonShape::Pill, 24, style::TextRole::Small,
                              style::Weight::Strong});
    // The handler keeps the rule's text and not its index, since deleteRule finds the line in the
    // file by its text.
    connect(remove, &QPushButton::clicked, this, [this, line] { deleteListedRule(line); });
    rowLayout->addWidget(remove);
    auto* value = new ElidedLabel(parts[1], row);
    value->setObjectName(QStringLiteral("ruleValue%1").arg(i));
    value->setAccessibleName(parts[1]);
    style::setText(value, {style::TextRole::Label, colors::text});
    // The stretch of 1 gives the value all spare width, which pushes the policy tag to the right
    // edge.
    rowLayout->addWidget(value, 1);
    const PolicyLook look = policyLook(parts[2]);
    auto* tag =
        plainLabel(QLatin1Char('[') + look.label + QLatin1Char(']'), QStringLiteral("rulePolicy%1").arg(i), row);
    style::setText(tag, {style::TextRole::Label, look.colour});
    rowLayout->addWidget(tag);
    rows->addWidget(row);
  }
  // Sent for a loaded list only; the loading state returns earlier.
  emit listRebuilt();
}

void RuleEditor::openAddDialog() {
  DialogHost* host = dialogHostOf(this);
  // Without a host there is nowhere to show the dialog, so nothing is built.
  if (!host) return;
  auto* dialog = new QFrame;
  dialog->setObjectName(QStringLiteral("ruleDialog"));
  style::setSurface(dialog, style::Surface::Dialog);
  dialog->setFixedWidth(400);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(spacing::xl, spacing::l, spacing::xl, spacing::l);
  layout->addWidget(plainLabel(settings_texts::domain.text(), QStringLiteral("ruleDialogDomainLabel"), dialog));
  auto* field = new QLineEdit(dialog);
  field->setObjectName(QStringLiteral("ruleDialogField"));
  field->setAccessibleName(settings_texts::domain.text().trimmed());
  field->setPlaceholderText(settings_texts::domainHint.text());
  style::setBoxField(field);
  layout->addWidget(field);
  // What is wrong with the typed text, shown in the dialog so the text can be mended.
  auto* problem = plainLabel(settings_texts::invalidRule.text(), QStringLiteral("ruleDialogError"), dialog);
  style::setText(problem, {style::TextRole::Caption, colors::danger});
  problem->setWordWrap(true);
  // Built hidden and with its final text; acceptDialog finds it by its object name and shows it.
  problem->hide();
  layout->addWidget(problem);
  layout->addSpacing(6);
  layout->addWidget(plainLabel(settings_texts::ruleType.text(), QStringLiteral("ruleDialogTypeLabel"), dialog));
  layout->addWidget(style::divider(dialog));

  // Shared because the radio handlers and the OK handler use it after this function has returned.
  // The start value must match the radio checked below: that check happens before its handler is
  // connected, so it does not write here.
  auto policy = std::make_shared<RulePolicy>(RulePolicy::Proxy);
  auto* choices = new QHBoxLayout;
  auto* group = new QButtonGroup(dialog);
  const std::pair<RulePolicy, const LocalText*> options[] = {{RulePolicy::Proxy, &settings_texts::proxy},
                                                             {RulePolicy::Direct, &settings_texts::direct},
                                                             {RulePolicy::Reject, &settings_texts::reject}};
  for (const auto& [value, label] : options) {
    auto* radio = new QRadioButton(buttonText(label->text()), dialog);
    radio->setObjectName(QStringLiteral("rulePolicy") + rulePolicyText(value));
    radio->setAccessibleName(label->text());
    radio->setChecked(value == RulePolicy::Proxy);
    group->addButton(radio);
    connect(radio, &QRadioButton::toggled, dialog, [policy, value](bool on) {
      // A switch makes two radios report, the old one with false and the new one with true. Only
      // the new one may set the policy.
      if (on) *policy = value;
    });
    choices->addWidget(radio);
  }
  layout->addLayout(choices);
  layout->addSpacing(8);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(buttonText(settings_texts::ok.text()), dialog);
  ok->setObjectName(QStringLiteral("ruleDialogOk"));
  ok->setAccessibleName(settings_texts::ok.text());
  auto* cancel = new QPushButton(buttonText(settings_texts::cancel.text()), dialog);
  cancel->setObjectName(QStringLiteral("ruleDialogCancel"));
  cancel->setAccessibleName(settings_texts::cancel.text());
  style::setButton(ok, {style::ButtonKind::Primary, style::ButtonShape::Pill});
  style::setButton(cancel, {style::ButtonKind::Secondary, style::ButtonShape::Pill});
  buttons->addWidget(ok);

  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // The pointer turns null if the host is destroyed, and Cancel then only clears the field.
  QPointer<DialogHost> guard(host);
  connect(cancel, &QPushButton::clicked, dialog, [guard, dialog, field] {
    field->clear();
    if (guard) guard->close(dialog);
  });
  // The policy is read at the moment of the click, so the last radio chosen counts.
  connect(ok, &QPushButton::clicked, this, [this, dialog, field, policy] { acceptDialog(dialog, field, *policy); });
  // The message judged the former text, so it goes as soon as the user edits.
  connect(field, &QLineEdit::textEdited, problem, &QWidget::hide);
  host->open(dialog);
  pressOnEnter(dialog, ok);
  field->setFocus();
}

// Ends in one of three ways: refused text keeps the dialog open, an empty field closes it without
// a change, and a valid text closes it and is appended to the file.
void RuleEditor::acceptDialog(QWidget* dialog, QLineEdit* field, RulePolicy policy) {
  const QString text = field->text();
  const auto line = text.isEmpty() ? std::nullopt : ruleLineFor(text, policy);
  // Blanks alone count as typed text: "  " is not empty, yields no rule line after trimming and so
  // brings up the message.
  if (!text.isEmpty() && !line) {
    // The dialog and the typed text stay; the user reads why and mends it.
    if (auto* problem = dialog->findChild<QLabel*>(QStringLiteral("ruleDialogError"))) {
      problem->show();
      problem->setFocusPolicy(Qt::NoFocus);
      // The label just shown needs room; the width is fixed, so the dialog can only grow in
      // height.
      dialog->adjustSize();
    }
    field->setFocus();
    // With the whole text selected, typing replaces it at once.
    field->selectAll();
    return;
  }
  // The rule line was made above, so clearing the field and closing the dialog cannot affect what
  // is appended.
  field->clear();
  if (DialogHost* host = dialogHostOf(this)) host->close(dialog);
  if (!line) return;
  finishChange(appendRule(path_, *line));
}

void RuleEditor::deleteListedRule(const QString& line) { finishChange(deleteRule(path_, line)); }

// Common end of adding and deleting. A missing overlay costs only the notice: the reload still
// follows a success, while a failure leaves the drawn list as it is.
void RuleEditor::finishChange(bool ok) {
  if (LoadingOverlay* overlay = loadingOverlayOf(this)) {
    if (ok) overlay->showNotice(NoticeKind::Success, settings_texts::editSuccess.text());
    else overlay->showNotice(NoticeKind::ShortError, settings_texts::failed.text(), {.tapCloses = true});
  }
  if (ok) reload();
}

}  // namespace kelvra::ui
