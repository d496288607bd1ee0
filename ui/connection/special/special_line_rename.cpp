/*
 * Builds a complete NodeList from the lines state, flattening its groups into one shared list; the
 * special lines are renamed as copies, so the state itself stays unchanged.
 */
#include "ui/connection/special/special_line_rename.hpp"

#include "ui/foundation/state/lines_state.hpp"

namespace kelvra::ui {

NodeList nodeListWithSpecialName(const LinesState& lines, qint64 id, const QString& nodeName) {
  NodeList list;
  for (const auto& group : lines.groups())
    for (const auto& node : group.second) list.shareNode.push_back(node);
  for (auto line : lines.specialLines()) {
    if (line.id == id) line.nodeName = nodeName;
    list.specialNode.push_back(line);
  }
  list.quickNode = lines.quickNodeId();
  return list;
}

}  // namespace kelvra::ui
