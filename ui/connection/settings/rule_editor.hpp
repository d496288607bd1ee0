// The card of the user's own rules: title, note and the list of the rules of
// acl_manual.conf in file order, with an "Add Rule" row and a delete button per rule.
// It works on the file alone; the service reads the file at its next start.
#pragma once

#include "ui/connection/settings/rule_input.hpp"

#include <QWidget>

#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace kelvra::ui {

class RuleEditor : public QWidget {
  Q_OBJECT
 public:
  // `manualRulePath`: the rule folder's acl_manual.conf.
  explicit RuleEditor(QString manualRulePath, QWidget* parent = nullptr);

  // Reads the file again (later, on the event loop) and redraws the list.
  void reload();
  bool loaded() const { return loaded_; }
  // The listed rule lines, as last read.
  const QStringList& rules() const { return rules_; }

  // Opens the add dialog (the "Add Rule" row does this).
  void openAddDialog();
  // Deletes the listed rule `line` (a row's delete button does this).
  void deleteListedRule(const QString& line);

 signals:
  void listRebuilt();

 private:
  void showList();
  void acceptDialog(QWidget* dialog, QLineEdit* field, RulePolicy policy);
  void finishChange(bool ok);

  QString path_;
  QVBoxLayout* list_layout_;
  QWidget* list_ = nullptr;
  QStringList rules_;
  bool loaded_ = false;
  quint64 generation_ = 0;
};

}  // namespace kelvra::ui
