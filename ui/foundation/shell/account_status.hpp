// The account status strip at the foot of the side menu.
#pragma once

#include "ui/foundation/api/account_records.hpp"

#include <QString>
#include <QWidget>

#include <vector>

namespace kelvra::ui {

class AccountState;

enum class StatusTone { Plain, Name, Warning, Accent };

struct StatusSegment {
  QString text;
  StatusTone tone = StatusTone::Plain;
};
using StatusLine = std::vector<StatusSegment>;

// " :" + kib + "K (" + G + "G)", G = kib / 1.024e6 to the nearest whole number.
QString trafficAmount(qint64 kib);
// The strip's lines for a profile, by its role.
std::vector<StatusLine> accountStatusLines(const UserProfile& profile);

class AccountStatusView : public QWidget {
  Q_OBJECT
 public:
  explicit AccountStatusView(const AccountState& account, QWidget* parent = nullptr);
  void rebuild();

 private:
  const AccountState& account_;
};

}  // namespace kelvra::ui
