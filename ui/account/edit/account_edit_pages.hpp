// The four pages that change the logged-in account: bind an e-mail account
// ("/user_bind_account"), change the e-mail ("/user_change_email"), the nickname
// ("/user_change_name") and the password ("/user_change_pw"). Each is a card of fields
// with one action button inside the app shell; the button is disabled while the page's
// one request runs. The pages never navigate: after a success the user stays.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvra::ui {

struct AppScope;
class FormField;

// What the four pages share: the card, the button and the request bookkeeping.
class AccountEditPage : public QWidget {
  Q_OBJECT
 public:
  bool canSubmit() const { return canSubmit_; }
  // Runs the page's submit operation.
  void submit();

 protected:
  AccountEditPage(AppScope& scope, const QString& objectName, QWidget* parent);
  // Adds the card with `fields` and the action button labelled `action`.
  void buildCard(const std::vector<QWidget*>& fields, const QString& action);
  virtual void submitEdit() = 0;
  void setCanSubmit(bool value);
  // The checks every page makes once its own have passed: a profile must be present.
  bool hasProfile();
  // A request that got no answer (no host, a bad answer).
  void showRequestFailed();

  AppScope& scope_;
  QWidget* column_ = nullptr;

 private:
  QPushButton* action_ = nullptr;
  bool canSubmit_ = true;
};

class BindAccountPage : public AccountEditPage {
  Q_OBJECT
 public:
  explicit BindAccountPage(AppScope& scope, QWidget* parent = nullptr);

 private:
  void submitEdit() override;
  QLineEdit* email_;
  QLineEdit* password_;
  QLineEdit* invite_;
};

class ChangeEmailPage : public AccountEditPage {
  Q_OBJECT
 public:
  explicit ChangeEmailPage(AppScope& scope, QWidget* parent = nullptr);

 private:
  void submitEdit() override;
  QLineEdit* email_;
};

class ChangeNamePage : public AccountEditPage {
  Q_OBJECT
 public:
  static constexpr int kMaxLength = 16;
  explicit ChangeNamePage(AppScope& scope, QWidget* parent = nullptr);

 private:
  void submitEdit() override;
  QLineEdit* name_;
  QLabel* counter_;
};

// The new password is typed twice; the two must match before anything is sent.
class ChangePasswordPage : public AccountEditPage {
  Q_OBJECT
 public:
  explicit ChangePasswordPage(AppScope& scope, QWidget* parent = nullptr);

 private:
  void submitEdit() override;
  QLineEdit* password_;
  QLineEdit* repeat_;
};

}  // namespace kelvra::ui
