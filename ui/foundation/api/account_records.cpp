/*
 * Turns the JSON of a user record and of a login answer into plain structs. Each read wraps its
 * object in a JsonFields, takes the fields through it and leaves the choice between the filled
 * struct and a failure to finish.
 */
#include "ui/foundation/api/account_records.hpp"

namespace kelvra::ui {

ReadResult<UserProfile> UserProfile::read(const nlohmann::json& value) {
  JsonFields f(value);
  UserProfile p;
  p.uid = f.integer("uid");
  p.userName = f.text("user_name");
  p.nickName = f.text("nick_name");
  p.email = f.text("email");
  p.inviter = f.text("inviter");
  p.token = f.text("token");
  p.role = f.integer("role");
  p.time = f.integer("time");
  p.flow = f.integer("flow");
  p.pflow = f.integer("pflow");
  p.agent = f.boolean("agent");
  f.integer("money");
  return f.finish(p);
}

ReadResult<LoginResult> LoginResult::read(const nlohmann::json& value) {
  JsonFields f(value);
  LoginResult r;
  r.version = f.text("version");
  r.secret = f.text("secret");
  r.userInfo = f.record<UserProfile>("user_info", UserProfile::read);
  // A missing key leaves the pins empty, while a value that is not an array is a failure. Entries
  // that are not texts are skipped.
  if (f.has("finger")) {
    const auto& finger = f.member("finger");
    if (!finger.is_array()) f.fail(KException::unknownErr);
    else
      // A pin is an MD5 text; any other entry could never match a certificate.
      for (const auto& pin : finger)
        if (pin.is_string()) r.finger.push_back(toQString(pin));
  }
  return f.finish(r);
}

}  // namespace kelvra::ui
