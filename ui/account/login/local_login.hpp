// Login completion as the account screens run it until the foundation's own is wired
// in: stores the profile, the session secret, the token and the pins, sends "setup"
// once and opens "/home".
#pragma once

#include "ui/foundation/api/account_records.hpp"

namespace kelvra::ui {

class ApiClient;
struct AppScope;

void completeLoginLocally(AppScope& scope, ApiClient* api, const LoginResult& result);

}  // namespace kelvra::ui
