// The account page, the second tab of the home page: who is logged in, the remaining
// traffic and VIP days, and tiles and rows that open every account, store and support
// page. It keeps nothing of its own: it is rebuilt from the account state (and, through
// refresh(), when the site settings change).
#pragma once

#include "ui/foundation/api/account_records.hpp"

#include <QWidget>

namespace kelvra::ui {

struct AppScope;

// The header's amount: n "K", then " - (" G "G)" or " - (" M "M)" by the larger unit
// (G = n / 1,024,000 and M = n / 1024, rounded half away from zero), or nothing.
QString largerTrafficUnit(qint64 kib);

class MePage : public QWidget {
  Q_OBJECT
 public:
  explicit MePage(AppScope& scope, QWidget* parent = nullptr);

  // Rebuilds the header and the lists from the shared states.
  void refresh();

 protected:
  // Shown again (back from another page, its tab chosen): the site settings may have
  // changed meanwhile, so the page is drawn from them again.
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildMeHeader(const UserProfile& profile);
  QWidget* buildTileRow(const UserProfile& profile);
  QWidget* buildCards(const UserProfile& profile);
  void showUpgradeDialog();

  AppScope& scope_;
  QWidget* body_ = nullptr;
  bool shown_once_ = false;
};

}  // namespace kelvra::ui
