// The one redirect: "/home" goes to the page of the running connection or to the
// desktop home.
#pragma once

#include "ui/foundation/app/location.hpp"

#include <functional>
#include <optional>

namespace kelvra::ui {

class LinesState;

// What the redirect reads of the connection state at each navigation.
struct ConnectionFacts {
  bool connected = false;
  QString lineTag;  // tag of the current line's outbound, empty when none
};
using ConnectionFactsSource = std::function<ConnectionFacts()>;

// The new location for `location`, or none to navigate as asked.
std::optional<QString> redirectHome(const Location& location, const ConnectionFacts& connection,
                                    const LinesState& lines);

}  // namespace kelvra::ui
