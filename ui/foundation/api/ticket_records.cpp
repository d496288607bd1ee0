/*
 * Converts support tickets between JSON and records. The readers collect fields through JsonFields
 * and let finish decide the result, while the toJson functions build ordered objects whose keys
 * follow the order of assignment.
 */
#include "ui/foundation/api/ticket_records.hpp"

namespace kelvra::ui {

nlohmann::ordered_json TicketForm::toJson() const {
  nlohmann::ordered_json out;
  out["title"] = toUtf8(title);
  out["form_data"] = toUtf8(formData);
  out["email"] = toUtf8(email);
  // The form has no photo field; the key is sent with a fixed empty text.
  out["photo"] = "";
  return out;
}

ReadResult<TicketCreated> TicketCreated::read(const nlohmann::json& value) {
  JsonFields f(value);
  // The record has no fields, so this check is all that separates a created ticket from a failed
  // answer.
  f.integer("wid");
  return f.finish(TicketCreated{});
}

ReadResult<Ticket> Ticket::read(const nlohmann::json& value) {
  JsonFields f(value);
  Ticket t;
  t.id = f.integer("id");
  t.createdAt = f.text("created_at");
  t.title = f.text("title");
  t.formData = f.text("form_data");
  t.status = f.text("status");
  return f.finish(t);
}

// Mirrors read key for key, so the output can be read back; a key changed in one must change in
// the other.
nlohmann::ordered_json Ticket::toJson() const {
  nlohmann::ordered_json out;
  out["id"] = id;
  out["created_at"] = toUtf8(createdAt);
  out["title"] = toUtf8(title);
  out["form_data"] = toUtf8(formData);
  out["status"] = toUtf8(status);
  return out;
}

ReadResult<TicketMessage> TicketMessage::read(const nlohmann::json& value) {
  JsonFields f(value);
  TicketMessage m;
  m.createdAt = f.text("created_at");
  f.text("send_user_nick_name");
  m.revUserNickName = f.text("rev_user_nick_name");
  m.content = f.text("content");
  return f.finish(m);
}

ReadResult<TicketDetail> TicketDetail::read(const nlohmann::json& value) {
  JsonFields f(value);
  TicketDetail d;
  d.wId = f.integer("w_id");
  d.createDate = f.text("create_date");
  d.status = f.text("status");
  d.title = f.text("title");
  d.formDate = f.list<TicketMessage>("form_date", TicketMessage::read);
  return f.finish(d);
}

nlohmann::ordered_json TicketUpdate::toJson() const {
  nlohmann::ordered_json out;
  out["id"] = id;
  out["form_data"] = toUtf8(formData);
  out["status"] = toUtf8(status);
  return out;
}

}  // namespace kelvra::ui
