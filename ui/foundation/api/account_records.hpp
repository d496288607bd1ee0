// The user's records: the profile ("user_info") and the answer of the four login and
// registration calls.
#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "ui/foundation/api/json_fields.hpp"

namespace kelvra::ui {

// Every key required; "money" must be an integer as well and is not kept.
struct UserProfile {
  qint64 uid = 0;
  QString userName;
  QString nickName;
  QString email;
  QString inviter;
  QString token;
  qint64 role = 0;
  qint64 time = 0;   // days of membership left
  qint64 flow = 0;   // KiB
  qint64 pflow = 0;  // KiB
  bool agent = false;

  static ReadResult<UserProfile> read(const nlohmann::json& value);
  bool operator==(const UserProfile&) const = default;
};

struct LoginResult {
  QString version;  // configuration version
  QString secret;   // the service's token
  UserProfile userInfo;
  QStringList finger;  // certificate pins; absent: none

  static ReadResult<LoginResult> read(const nlohmann::json& value);
};

}  // namespace kelvra::ui
