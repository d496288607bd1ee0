// The login page ("/login": e-mail and password) and the register page ("/regist":
// e-mail, password and an optional invite code). Each sends its request through the
// account client's retry (10 tries of the transport), handles the one answer, and keeps
// its action button disabled while the request runs. A success ends in login
// completion ("/home"); refusals open the account limit dialogs.
#pragma once

#include "ui/foundation/api/account_records.hpp"
#include "ui/foundation/api/api_response.hpp"

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace kelvra::ui {

class ApiClient;
struct AppScope;

// The frame both pages share: the title bar and the centred column of at most 640.
class AccountFormPage : public QWidget {
  Q_OBJECT
 public:
  bool canSubmit() const { return canSubmit_; }

 protected:
  AccountFormPage(AppScope& scope, const QString& objectName, QWidget* parent);
  QWidget* content() const { return content_; }
  void setCanSubmit(bool value);
  // True when the e-mail and password have the accepted forms; else says why (a bad
  // e-mail is cleared).
  bool credentialsAccepted(QLineEdit& email, const QLineEdit& password);
  // Sends one account request (`send` starts it on the client) with the button disabled
  // until the answer: a transport failure or a missing client says "network error", an
  // answer goes to `onAnswer` while the page lives.
  void sendRequest(const std::function<void(ApiClient&, ApiHandler<LoginResult>)>& send,
                   std::function<void(const ApiResponse<LoginResult>&)> onAnswer);
  // The answer's account, or nothing after saying "inner error" when it carries none.
  const LoginResult* answerAccount(const ApiResponse<LoginResult>& answer);

  AppScope& scope_;
  QPushButton* action_ = nullptr;

 private:
  QWidget* content_;
  bool canSubmit_ = true;
};

class LoginPage : public AccountFormPage {
  Q_OBJECT
 public:
  explicit LoginPage(AppScope& scope, QWidget* parent = nullptr);
  void submitLogin();

 protected:
  // The page opens ready for typing: the keyboard is in the e-mail field.
  void showEvent(QShowEvent* event) override;

 private:
  void onLoginResult(const ApiResponse<LoginResult>& answer);

  QLineEdit* email_;
  QLineEdit* password_;
};

class RegisterPage : public AccountFormPage {
  Q_OBJECT
 public:
  explicit RegisterPage(AppScope& scope, QWidget* parent = nullptr);
  void submitRegister();

 private:
  void onRegisterResult(const ApiResponse<LoginResult>& answer);

  QLineEdit* email_;
  QLineEdit* password_;
  QLineEdit* invite_;
};

}  // namespace kelvra::ui
