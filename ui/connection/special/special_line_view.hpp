// What the my-special-line page reads of a special line, taken from the lines state's
// record, and the lines state's list with one line renamed.
#pragma once

#include "ui/foundation/state/lines_state.hpp"

#include <QString>

namespace kelvra::ui {

struct SpecialLineView {
  qint64 id = 0;
  QString packageName;
  QString country;
  QString addr;
  qint64 bandwidth = 0;
  qint64 remain = 0;
  QString nodeName;
};

template <class Line>
SpecialLineView specialLineView(const Line& line) {
  if constexpr (requires { line.package_name; })
    return {line.id, line.package_name, line.country, line.addr, line.bandwidth, line.remain, line.node_name};
  else
    return {line.id, line.packageName, line.country, line.addr, line.bandwidth, line.remain, line.nodeName};
}

// The node list the lines state holds, with `nodeName` given to every special line whose
// id is `id`; applying it changes nothing else.
template <class List = NodeListRecord>
List nodeListWithSpecialName(const LinesState& lines, qint64 id, const QString& nodeName) {
  List list;
  auto rename = [&](auto line) {
    if (line.id == id) {
      if constexpr (requires { line.node_name; }) line.node_name = nodeName;
      else line.nodeName = nodeName;
    }
    return line;
  };
  if constexpr (requires { list.share_node; }) {
    for (const auto& group : lines.groups())
      for (const auto& node : group.second) list.share_node.push_back(node);
    for (const auto& line : lines.specialLines()) list.special_node.push_back(rename(line));
    list.quick_node = lines.quickNodeId();
  } else {
    for (const auto& group : lines.groups())
      for (const auto& node : group.second) list.shareNode.push_back(node);
    for (const auto& line : lines.specialLines()) list.specialNode.push_back(rename(line));
    list.quickNode = lines.quickNodeId();
  }
  return list;
}

}  // namespace kelvra::ui
