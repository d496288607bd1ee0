// The account API's user profile in the form the account state keeps.
#pragma once

#include "ui/foundation/api/account_records.hpp"
#include "ui/foundation/state/state_records.hpp"

#include <type_traits>

namespace kelvra::ui::store {

// Copies a user profile field by field into the record type the caller names, or returns it
// unchanged when that type is UserProfile itself. The branch is chosen at compile time, so
// UserProfile does not need the other type's member names.
template <class Record = ProfileRecord>
Record profileRecordOf(const UserProfile& profile) {
  if constexpr (std::is_same_v<Record, UserProfile>) {
    return profile;
  } else {
    Record record;
    record.uid = profile.uid;
    record.user_name = profile.userName;
    record.nick_name = profile.nickName;
    record.email = profile.email;
    record.inviter = profile.inviter;
    record.token = profile.token;
    record.role = profile.role;
    record.time = profile.time;
    record.flow = profile.flow;
    record.pflow = profile.pflow;
    record.agent = profile.agent;
    return record;
  }
}

}  // namespace kelvra::ui::store
