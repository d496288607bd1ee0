// Support tickets: the form that creates one, the list of the user's tickets, and one
// ticket's conversation where the user replies or closes it.
#pragma once

#include "ui/foundation/api/ticket_records.hpp"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kelvra::ui {

class ApiClient;
class ElidedLabel;

inline constexpr int kTicketTextLimit = 300;

// A ticket's or message's time as shown: an ISO 8601 time (a blank may stand for "T")
// as month/day hour:minute:second without leading zeros, in local time when it carries
// a zone; any other text unchanged.
QString ticketTimeText(const QString& text);
// A status that counts as closed: it contains "closed", in any case.
bool isClosedStatus(const QString& status);
// The detail page's route parameter: base64 of the ticket's JSON text.
QString ticketRouteParam(const Ticket& ticket);

// The six questions of the form, in the language shown.
QStringList ticketQuestions();

// What the pages do beyond themselves: open a location (replacing the stack), push one.
struct TicketNavigation {
  std::function<void(const QString&)> open;
  std::function<void(const QString&)> push;
  std::function<void()> pop;
};

// Announces a ticket's new status from its detail page to the list below it, and that
// the user's tickets changed (a new ticket, a reply), so a list shown again is current.
class TicketStatusBoard : public QObject {
  Q_OBJECT
 public:
  static TicketStatusBoard& instance();
 signals:
  void statusChanged(qint64 ticketId, const QString& status);
  void ticketsChanged();
};

class TicketCreatePage : public QWidget {
  Q_OBJECT
 public:
  TicketCreatePage(ApiClient& api, qint64 uid, TicketNavigation navigation, QWidget* parent = nullptr);
  bool formComplete() const;
  void submit();

 private:
  void refreshButton();
  void clearForm();

  ApiClient& api_;
  qint64 uid_;
  TicketNavigation navigation_;
  QLineEdit* email_;
  QComboBox* question_;
  QPlainTextEdit* describe_;
  QLabel* counter_;
  QPushButton* submit_;
  bool submitting_ = false;
};

class TicketListPage : public QWidget {
  Q_OBJECT
 public:
  TicketListPage(ApiClient& api, qint64 uid, TicketNavigation navigation, QWidget* parent = nullptr);
  // The title bar's actions ("Refresh", "New Order"), made once, owned by the page
  // until a title bar takes them.
  std::vector<QWidget*> titleActions() const;
  const QList<Ticket>& tickets() const { return tickets_; }
  void refresh();
  void openTicket(const Ticket& ticket);

 signals:
  void listShown();

 private:
  void firstLoad();
  void reloadQuietly();
  void showTickets();

  ApiClient& api_;
  qint64 uid_;
  TicketNavigation navigation_;
  QList<Ticket> tickets_;
  QVBoxLayout* cards_;
  QWidget* cards_box_;
  QPushButton* refresh_;
  QPushButton* new_order_;
};

class TicketDetailPage : public QWidget {
  Q_OBJECT
 public:
  TicketDetailPage(ApiClient& api, qint64 uid, const Ticket& ticket, TicketNavigation navigation,
                   QWidget* parent = nullptr);
  std::vector<QWidget*> titleActions() const;
  const TicketDetail& view() const { return view_; }
  bool canSend() const { return can_send_; }
  void sendReply();
  void closeTicket();
  void loadMessages();

 signals:
  void viewChanged();

 private:
  void showView();

  ApiClient& api_;
  qint64 uid_;
  TicketNavigation navigation_;
  TicketDetail view_;
  bool can_send_ = false;
  bool sending_ = false;
  ElidedLabel* time_;
  QLabel* number_;
  ElidedLabel* title_;
  QLabel* status_;
  QPushButton* close_;
  QVBoxLayout* messages_;
  QWidget* messages_box_;
  QWidget* reply_row_;
  QPlainTextEdit* reply_;
  QPushButton* send_;
  QPushButton* refresh_;
};

}  // namespace kelvra::ui
