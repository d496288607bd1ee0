/*
 * Reads a line document through the generic record reader, using a table in which all four members
 * are required, so neither the object nor the array form may omit one.
 */
#include "core/config/outbound_document.hpp"

#include "core/config/record_reader.hpp"

namespace kelvra::config {

template <>
struct RecordShape<Outbound> {
  static constexpr std::string_view name = "Outbound";
  // Array documents are matched by this order, so reordering the entries changes their meaning.
  static constexpr std::array members = {required<&Outbound::id>("id"), required<&Outbound::tag>("tag"),
                                         required<&Outbound::settings>("settings"), required<&Outbound::type>("type")};
};

Result<Outbound> parse_outbound(std::string_view text) { return read_document<Outbound>(text); }

}  // namespace kelvra::config
