// AccountState: the logged-in user's profile and the secret of the last login. One per
// process, created before the first frame.
#pragma once

#include "ui/foundation/api/account_service.hpp"

#include <QObject>

#include <optional>

namespace kelvra::ui {

class Preferences;

class AccountState : public QObject {
  Q_OBJECT
 public:
  AccountState(AccountService& service, Preferences& preferences, QObject* parent = nullptr);

  const std::optional<UserProfile>& profile() const { return profile_; }
  const std::optional<QString>& sessionSecret() const { return secret_; }

  // Replaces the profile without notifying (the caller moves to another page).
  void setUserProfile(const UserProfile& profile);
  // Drops the profile without notifying (logout, account cancellation).
  void clearUserProfile();
  // Keeps a non-empty secret; an empty one leaves the earlier secret.
  void setSessionSecret(const QString& secret);
  // flow + pflow of the profile; none without a profile.
  std::optional<qint64> remainingTraffic() const;
  // Takes a Sync pair when its sum is below the stored sum; notifies then.
  void applyTrafficSync(qint64 flow, qint64 pflow);
  // Asks the account service for the profile again; `done(true)` when it was replaced.
  void refreshUser(std::function<void(bool)> done);
  // Sets a non-empty e-mail on an existing profile, without notifying.
  void setUserEmail(const QString& email);
  // Removes the saved login token; answers what the store answers.
  bool clearToken();

 signals:
  void changed();

 private:
  AccountService& service_;
  Preferences& preferences_;
  std::optional<UserProfile> profile_;
  std::optional<QString> secret_;
};

}  // namespace kelvra::ui
