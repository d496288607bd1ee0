/*
 * Holds the profile of the logged-in user and the last login secret. applyTrafficSync and
 * refreshUser are the only methods that emit changed(); the plain setters stay silent. Without a
 * profile, traffic and e-mail updates are ignored and refreshUser reports false at once.
 */
#include "ui/foundation/state/account_state.hpp"

#include "ui/foundation/storage/preferences.hpp"

#include <QPointer>

namespace kelvra::ui {

AccountState::AccountState(AccountService& service, Preferences& preferences, QObject* parent)
    : QObject(parent), service_(service), preferences_(preferences) {}

void AccountState::setUserProfile(const UserProfile& profile) { profile_ = profile; }

void AccountState::clearUserProfile() { profile_.reset(); }

void AccountState::setSessionSecret(const QString& secret) {
  if (!secret.isEmpty()) secret_ = secret;
}

std::optional<qint64> AccountState::remainingTraffic() const {
  if (!profile_) return std::nullopt;
  return profile_->flow + profile_->pflow;
}

void AccountState::applyTrafficSync(qint64 flow, qint64 pflow) {
  // The sums are compared, not the parts: with 300 + 200 stored, 100 + 350 is taken although pflow
  // rises, and 450 + 60 is ignored.
  if (!profile_ || flow + pflow >= profile_->flow + profile_->pflow) return;
  profile_->flow = flow;
  profile_->pflow = pflow;
  emit changed();
}

void AccountState::refreshUser(std::function<void(bool)> done) {
  if (!profile_) return done(false);
  QPointer<AccountState> self(this);
  service_.userInfo(profile_->uid, [self, done = std::move(done)](ServiceResult<UserProfile> answer) {
    // If the state was destroyed before the answer came, self is null and done still hears false.
    // A failed answer leaves the old profile in place.
    if (!self || !answer || answer->code != 0 || !answer->data) return done(false);
    self->profile_ = *answer->data;
    emit self->changed();
    done(true);
  });
}

void AccountState::setUserEmail(const QString& email) {
  if (!email.isEmpty() && profile_) profile_->email = email;
}

bool AccountState::clearToken() { return preferences_.clearToken(); }

}  // namespace kelvra::ui
