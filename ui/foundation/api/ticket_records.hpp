// Support tickets: the new-ticket form, a ticket, its messages and its detail, and the
// update that replies to or closes a ticket.
#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include "ui/foundation/api/json_fields.hpp"

namespace kelvra::ui {

struct TicketForm {
  QString title;
  QString formData;
  QString email;
  // {"title", "form_data", "email", "photo": ""}.
  nlohmann::ordered_json toJson() const;
};

// The answer of createTicket: "wid" required, not kept.
struct TicketCreated {
  static ReadResult<TicketCreated> read(const nlohmann::json& value);
};

struct Ticket {
  qint64 id = 0;
  QString createdAt;
  QString title;
  QString formData;
  QString status;
  static ReadResult<Ticket> read(const nlohmann::json& value);
  // Same keys in the same order (the detail page's route parameter).
  nlohmann::ordered_json toJson() const;
  bool operator==(const Ticket&) const = default;
};

struct TicketMessage {
  QString createdAt;
  QString revUserNickName;
  QString content;
  // "send_user_nick_name" must be a text; it is not kept.
  static ReadResult<TicketMessage> read(const nlohmann::json& value);
  bool operator==(const TicketMessage&) const = default;
};

struct TicketDetail {
  qint64 wId = 0;
  QString createDate;
  QString status;
  QString title;
  QList<TicketMessage> formDate;  // absent: none
  static ReadResult<TicketDetail> read(const nlohmann::json& value);
};

struct TicketUpdate {
  qint64 id = 0;
  QString formData;
  QString status;  // "Waiting" for a reply, "Closed" when closing
  nlohmann::ordered_json toJson() const;
};

}  // namespace kelvra::ui
