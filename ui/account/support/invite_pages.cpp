/*
 * Builds the invitation page and the agent page. The invitation page keeps no input values of its
 * own: it calls the function it was given at each redraw and makes both the shown code and the
 * text to copy from that one result. The agent page sends a single request after it has been built
 * and signals the end of loading whether or not a report came. Both start from fixed texts, so
 * each has something to show before its data is there.
 */
#include "ui/account/support/invite_pages.hpp"

#include "ui/account/support/support_texts.hpp"
#include "ui/foundation/api/account_api.hpp"
#include "ui/foundation/common/button_text.hpp"
#include "ui/foundation/shell/page_notice.hpp"
#include "ui/foundation/style/theme.hpp"
#include "ui/foundation/widgets/loading_overlay.hpp"
#include "ui/foundation/widgets/shared_views.hpp"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvra::ui {

namespace {
// The accessible name is a copy of the first text. Code that changes the label later has to set it
// again, as redraw does for the invite code.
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
  style::setSurface(frame, style::Surface::Card);
  return frame;
}
}  // namespace

// Joins the parts as they are and adds no separators, so spaces and line breaks come only from the
// translated texts. The language is a parameter, so the result does not depend on the language
// shown.
QString invitationText(const QString& inviteCode, const QString& webSite, Language language) {
  return support_texts::inviteStart.in(language) + inviteCode + support_texts::inviteSite.in(language) + webSite +
         support_texts::inviteEnd.in(language);
}

// The function is stored and called again later, so whatever it refers to has to live as long as
// the page.
InviteFriendPage::InviteFriendPage(std::function<Inputs()> inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("inviteFriendPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(spacing::pageSide, spacing::pageTop, spacing::pageSide, spacing::pageBottom);
  layout->setSpacing(spacing::l);
  auto* codeCard = card(QStringLiteral("inviteCodeCard"), this);
  auto* codeLayout = new QVBoxLayout(codeCard);
  codeLayout->setContentsMargins(spacing::xl, spacing::l, spacing::xl, spacing::l);
  auto* codeTitle = plainLabel(support_texts::myInviteCode.text(), QStringLiteral("inviteCodeTitle"), codeCard);
  style::setText(codeTitle, {style::TextRole::Heading, colors::text, style::Weight::Medium});
  codeLayout->addWidget(codeTitle);
  // Created empty and filled by the redraw that ends the constructor; redraw must not be called
  // before this label exists.
  code_ = plainLabel(QString(), QStringLiteral("inviteCode"), codeCard);
  code_->setAlignment(Qt::AlignCenter);
  style::setText(code_, {style::TextRole::Headline, colors::primary, style::Weight::Strong, false, 4});
  code_->setContentsMargins(0, spacing::s, 0, spacing::s);
  code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  codeLayout->addWidget(code_);
  auto* copy = new QPushButton(buttonText(support_texts::copyInviteCode.text()), codeCard);
  copy->setObjectName(QStringLiteral("copyInviteCode"));
  copy->setAccessibleName(support_texts::copyInviteCode.text());
  style::setButton(copy, {style::ButtonKind::Primary, style::ButtonShape::Pill});
  style::setCopyIcon(copy, true);
  // The text is made again at each copy, so a change of the site settings is in it.
  connect(copy, &QPushButton::clicked, this, [this] {
    // Has to come before the copy, because it is what refreshes invitation_.
    redraw();
    copyToClipboard(this, invitation_);
  });
  codeLayout->addWidget(copy);
  layout->addWidget(codeCard);

  auto* rulesCard = card(QStringLiteral("inviteRulesCard"), this);
  auto* rulesLayout = new QVBoxLayout(rulesCard);
  rulesLayout->setContentsMargins(spacing::xl, spacing::l, spacing::xl, spacing::l);
  auto* rules = plainLabel(support_texts::inviteRules.text(), QStringLiteral("inviteRules"), rulesCard);
  rules->setWordWrap(true);
  style::setText(rules, {style::TextRole::Label, colors::secondaryText});
  rulesLayout->addWidget(rules);
  layout->addWidget(rulesCard);
  layout->addStretch();
  redraw();
}

void InviteFriendPage::redraw() {
  // Calling an empty std::function would throw, so a page without one uses empty values instead.
  const Inputs now = inputs_ ? inputs_() : Inputs{};
  code_->setText(now.inviteCode);
  code_->setAccessibleName(now.inviteCode);
  // Made from the same values as the label above, so the code on screen and the code in the copied
  // text agree.
  invitation_ = invitationText(now.inviteCode, now.webSite, appLanguage());
}

// Draws again each time the page is shown, which picks up values that changed while it was hidden.
void InviteFriendPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  redraw();
}

// Only a reference to the client is kept for the delayed request, so the client has to outlive the
// wait for the timer. The user id is copied and stays the one given here.
AgentPage::AgentPage(ApiClient& api, qint64 uid, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("agentPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(spacing::pageSide, spacing::pageTop, spacing::pageSide, spacing::pageBottom);
  layout->setSpacing(spacing::m);
  auto* title = plainLabel(support_texts::agentTitle.text(), QStringLiteral("agentTitle"), this);
  style::setText(title, {style::TextRole::Title, colors::text, style::Weight::Strong});
  layout->addWidget(title);
  // The note is the starting text and also stays as the final one when the request brings no
  // report.
  state_ = plainLabel(support_texts::agentNote.text(), QStringLiteral("agentNote"), this);
  state_->setWordWrap(true);
  style::setText(state_, {style::TextRole::Label, colors::secondaryText});

  layout->addWidget(state_);
  layout->addStretch();
  // The request starts once the page stands in its window (for the overlay).
  QTimer::singleShot(0, this, [this, &api, uid] {
    LoadingOverlay* overlay = loadingOverlayOf(this);
    const std::optional<NoticeToken> token =
        showPageNotice(this, overlay, NoticeKind::Progress, support_texts::loadingNotice.text());
    // The overlay may be destroyed while the request runs; the guarded pointer then becomes null
    // and the dismissal is skipped.
    QPointer<LoadingOverlay> overlayGuard(overlay);
    agentDetail(api, uid, this, [this, token, overlayGuard](ApiResult<AgentReport> result) {
      // Comes before the result is looked at, so the progress notice goes away on failure as well.
      if (overlayGuard && token) overlayGuard->dismiss(*token);
      // Three things are needed: an answer, the success code and data. Without any one of them
      // report_ stays empty.
      if (result && result->code == accountcodes::kSuccess && result->data) {
        report_ = result->data;
        state_->setText(support_texts::agentLoaded.text() + QLatin1Char('\n') + support_texts::agentNote.text());
      }
      // Sent after report_ is set, so a listener can read report() at once. An empty report tells
      // it that loading failed.
      emit loadEnded();
    });
  });
}

}  // namespace kelvra::ui
