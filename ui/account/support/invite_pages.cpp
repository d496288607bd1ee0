#include "ui/account/support/invite_pages.hpp"

#include "ui/account/support/support_texts.hpp"
#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/common/loading_overlay.hpp"
#include "ui/foundation/common/shared_views.hpp"
#include "ui/foundation/shell/page_notice.hpp"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace {
QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName);
  label->setAccessibleName(text);
  return label;
}

QFrame* card(const QString& objectName, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(objectName);
  frame->setStyleSheet(
      QStringLiteral("#%1 { background: white; border: 1px solid #e1e4e8; border-radius: 10px; }").arg(objectName));
  return frame;
}
}  // namespace

QString invitationText(const QString& inviteCode, const QString& webSite, Language language) {
  return support_texts::inviteStart.in(language) + inviteCode + support_texts::inviteSite.in(language) + webSite +
         support_texts::inviteEnd.in(language);
}

InviteFriendPage::InviteFriendPage(std::function<Inputs()> inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("inviteFriendPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 24);
  layout->setSpacing(16);
  auto* codeCard = card(QStringLiteral("inviteCodeCard"), this);
  auto* codeLayout = new QVBoxLayout(codeCard);
  codeLayout->setContentsMargins(20, 16, 20, 16);
  codeLayout->addWidget(plainLabel(support_texts::myInviteCode.text(), QStringLiteral("inviteCodeTitle"), codeCard));
  code_ = plainLabel(QString(), QStringLiteral("inviteCode"), codeCard);
  code_->setAlignment(Qt::AlignCenter);
  code_->setStyleSheet(QStringLiteral("font-size: 30px; font-weight: bold; padding: 8px;"));
  code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  codeLayout->addWidget(code_);
  auto* copy = new QPushButton(buttonText(support_texts::copyInviteCode.text()), codeCard);
  copy->setObjectName(QStringLiteral("copyInviteCode"));
  copy->setAccessibleName(support_texts::copyInviteCode.text());
  copy->setMinimumHeight(40);
  copy->setStyleSheet(QStringLiteral(
      "QPushButton { background: #1f6feb; color: white; border: none; border-radius: 6px; font-weight: bold; }"));
  // The text is made again at each copy, so a change of the site settings is in it.
  connect(copy, &QPushButton::clicked, this, [this] {
    redraw();
    copyToClipboard(this, invitation_);
  });
  codeLayout->addWidget(copy);
  layout->addWidget(codeCard);

  auto* rulesCard = card(QStringLiteral("inviteRulesCard"), this);
  auto* rulesLayout = new QVBoxLayout(rulesCard);
  rulesLayout->setContentsMargins(20, 16, 20, 16);
  auto* rules = plainLabel(support_texts::inviteRules.text(), QStringLiteral("inviteRules"), rulesCard);
  rules->setWordWrap(true);
  rulesLayout->addWidget(rules);
  layout->addWidget(rulesCard);
  layout->addStretch();
  redraw();
}

void InviteFriendPage::redraw() {
  const Inputs now = inputs_ ? inputs_() : Inputs{};
  code_->setText(now.inviteCode);
  code_->setAccessibleName(now.inviteCode);
  invitation_ = invitationText(now.inviteCode, now.webSite, appLanguage());
}

void InviteFriendPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  redraw();
}

AgentPage::AgentPage(ApiClient& api, qint64 uid, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("agentPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 24);
  auto* title = plainLabel(support_texts::agentTitle.text(), QStringLiteral("agentTitle"), this);
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
  layout->addWidget(title);
  state_ = plainLabel(support_texts::agentNote.text(), QStringLiteral("agentNote"), this);
  state_->setWordWrap(true);
  layout->addWidget(state_);
  layout->addStretch();
  // The request starts once the page stands in its window (for the overlay).
  QTimer::singleShot(0, this, [this, &api, uid] {
    LoadingOverlay* overlay = loadingOverlayOf(this);
    const std::optional<NoticeToken> token =
        showPageNotice(this, overlay, NoticeKind::Progress, support_texts::loadingNotice.text());
    QPointer<LoadingOverlay> overlayGuard(overlay);
    agentDetail(api, uid, this, [this, token, overlayGuard](ApiResult<AgentReport> result) {
      if (overlayGuard && token) overlayGuard->dismiss(*token);
      if (result && result->code == accountcodes::kSuccess && result->data) {
        report_ = result->data;
        state_->setText(support_texts::agentLoaded.text() + QLatin1Char('\n') + support_texts::agentNote.text());
      }
      emit loadEnded();
    });
  });
}

}  // namespace kelvra::ui
