// The node list the lines state holds, with a new remark for one special line.
#pragma once

#include "ui/foundation/api/node_list.hpp"

#include <QString>

namespace kelvra::ui {

class LinesState;

// The shared nodes, special lines and quick node of `lines`, every special line whose id
// is `id` given `nodeName`; applying it changes nothing else.
NodeList nodeListWithSpecialName(const LinesState& lines, qint64 id, const QString& nodeName);

}  // namespace kelvra::ui
