// The side menu: the entries for the account in a scrolling list, a divider and the
// account status strip. Rebuilt on every AccountState notification.
#pragma once

#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace kelvra::ui {

struct AppScope;
class AccountStatusView;

class SideMenu : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 240;
  SideMenu(AppScope& scope, std::optional<QString> routeLabel, QWidget* parent = nullptr);

  // Fills the entry list again (keeps the scroll position).
  void rebuildEntries();

 signals:
  // An entry was tapped (after its action or navigation started).
  void entryTapped();

 private:
  void addEntry(QVBoxLayout* list, const QString& objectName, const QString& title, const QString& icon,
                bool highlighted, std::optional<bool> groupOpen, int indent, std::function<void()> onTap);

  AppScope& scope_;
  std::optional<QString> route_label_;
  QScrollArea* scroll_;
  QWidget* entries_ = nullptr;
  QSet<QString> expanded_;
};

}  // namespace kelvra::ui
