// Feeds arbitrary text to what the desktop interface reads from the account service:
// the JSON reader (with its depth bound), the envelope, every record reader, and the
// values written back out from what was read (a record that read must serialize).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/foundation/api/account_records.hpp"
#include "ui/foundation/api/agent_report.hpp"
#include "ui/foundation/api/api_response.hpp"
#include "ui/foundation/api/json_text.hpp"
#include "ui/foundation/api/node_list.hpp"
#include "ui/foundation/api/site_settings.hpp"
#include "ui/foundation/api/store_records.hpp"
#include "ui/foundation/api/ticket_records.hpp"

namespace {

using namespace kelvra::ui;

template <class Record>
void readAndWrite(const nlohmann::json& value) {
  auto record = Record::read(value);
  if constexpr (requires(const Record& r) { r.toJson(); })
    if (record) (void)record->toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

template <class Record>
void readEnvelope(const nlohmann::json& envelope) {
  auto answer = parseEnvelope<Record>(envelope, DataReader<Record>(&Record::read));
  if (answer && answer->msg) (void)answer->msg->size();
}

template <class... Records>
void everyReader(const nlohmann::json& value) {
  (readAndWrite<Records>(value), ...);
  (readEnvelope<Records>(value), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = parseJsonText(text);
  if (!value) return 0;
  everyReader<UserProfile, LoginResult, AgentReport, SharedNode, SpecialLine, NodeList, SiteSettings, VipPackage,
              TrafficPackage, SpecialPackage, PackageList, CheckoutResult, OrderStatus, Coupon, OrderRecord,
              TicketCreated, Ticket, TicketMessage, TicketDetail>(*value);
  // A value that passed the bound can always be written out again.
  (void)value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
