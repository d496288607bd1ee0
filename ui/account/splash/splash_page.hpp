// The first page ("/splash"): prepares the rule files and the proxy settings, waits at
// least one second, then logs in with the saved token or shows the welcome chooser
// (log in, register, or try as a visitor). After a login attempt that reached no
// account-service host, the earth image opens a help where a new address source for
// the account service can be stored.
#pragma once

#include "ui/foundation/api/account_records.hpp"
#include "ui/foundation/api/api_response.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"

#include <QWidget>

#include <optional>

class QPushButton;

namespace kelvra::ui {

struct AppScope;

class SplashPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumShowMs = 1000;
  static constexpr int kQuitDelayMs = 1000;

  explicit SplashPage(AppScope& scope, QWidget* parent = nullptr);
  ~SplashPage() override;

  bool chooserShown() const { return showChooser_; }
  bool networkFailed() const { return networkFailed_; }
  const QString& hostText() const { return hostText_; }

  // Taps, for the views and for tests.
  void onEarthTap();
  void registerVisitor();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool prepareSplash();
  void onSplashPrepared(bool ok);
  void loginByToken(const QString& token);
  void onTokenLogin(const ApiResult<LoginResult>& answer);
  void onVisitorRegistered(const ApiResult<LoginResult>& answer);
  void failedWithoutAnswer();
  void openServerHostDialog();
  void onServerHostOk();
  void buildSplash();

  AppScope& scope_;
  bool showChooser_ = false;
  bool networkFailed_ = false;
  bool visitorRunning_ = false;
  QString hostText_;
  QWidget* chooser_ = nullptr;
  std::optional<NoticeToken> loadingNotice_;
};

}  // namespace kelvra::ui
