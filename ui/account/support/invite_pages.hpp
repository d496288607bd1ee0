// The invitation page (the user's invite code, the copied invitation text, the rules)
// and the agent page (loads the agent report).
#pragma once

#include "ui/foundation/api/agent_report.hpp"
#include "ui/foundation/common/localized_text.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace kelvra::ui {

class ApiClient;

// The text "Copy Invite Code" puts on the clipboard, in `language`.
QString invitationText(const QString& inviteCode, const QString& webSite, Language language);

class InviteFriendPage : public QWidget {
  Q_OBJECT
 public:
  // `inputs` gives the invite code and the site address at each redraw.
  struct Inputs {
    QString inviteCode;
    QString webSite;
  };
  explicit InviteFriendPage(std::function<Inputs()> inputs, QWidget* parent = nullptr);
  // Draws the page again from the inputs (the account or the site settings changed).
  void redraw();
  const QString& invitation() const { return invitation_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::function<Inputs()> inputs_;
  QLabel* code_;
  QString invitation_;
};

class AgentPage : public QWidget {
  Q_OBJECT
 public:
  AgentPage(ApiClient& api, qint64 uid, QWidget* parent = nullptr);
  const std::optional<AgentReport>& report() const { return report_; }

 signals:
  void loadEnded();

 private:
  std::optional<AgentReport> report_;
  QLabel* state_;
};

}  // namespace kelvra::ui
