// Building blocks of the account screens: the title bar with a back arrow, labelled
// input fields with their help line, the wide action button, the notes card, and the
// error text of an answer.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvra::ui {

struct AppScope;

// "error[" + code + "] : " + msg + "] " (no translation).
QString answerErrorText(qint64 code, const QString& msg);

// The bar of the login and register pages: a back arrow (router back when it can go
// back, else nothing) and the title.
QWidget* backTitleBar(AppScope& scope, const QString& objectName, const QString& title);

enum class FieldIcon { Email, Password, Invite, Name, Host };

struct FormFieldSpec {
  QString objectName;  // the line edit's name; the row is objectName + "Row"
  FieldIcon icon = FieldIcon::Email;
  QString label;
  QString help;  // the line under the field, none when empty
  bool masked = false;
};

// A single-line field with an icon in front, its label and help line.
class FormField : public QWidget {
  Q_OBJECT
 public:
  explicit FormField(const FormFieldSpec& spec, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QLabel* helpLabel() const { return help_; }

 private:
  QLineEdit* edit_;
  QLabel* help_ = nullptr;
};

// The wide rounded action button, 48 high.
QPushButton* wideActionButton(const QString& objectName, const QString& label);
// A white card with rounded corners for form content.
QWidget* formCard(const QString& objectName);
// The registration notes: blue text in a card with a blue border.
QWidget* notesCard(const QString& objectName, const QString& text);
// A plain-text label.
QLabel* plainLabel(const QString& objectName, const QString& text, QWidget* parent = nullptr);

}  // namespace kelvra::ui
