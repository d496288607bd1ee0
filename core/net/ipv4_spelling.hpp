// IPv4 addresses in every spelling the system resolver accepts.
//
// A host text that is not an address in dotted-quad form may still be read as one by the
// peer that resolves it: the C library's resolver (inet_aton) takes one to four parts, each
// decimal, octal with a leading 0, or hexadecimal with 0x, the last part filling the bytes
// left ("127.1", "2130706433", "0x7f000001", "0177.0.0.01"). A check that compares addresses
// must read a name the same way before it compares.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/ip/address_v4.hpp>

namespace kelvra::net {

// The address `text` names as the resolver reads a numeric host (the whole text, nothing
// around it), or nothing when it is not one.
std::optional<boost::asio::ip::address_v4> read_ipv4_spelling(std::string_view text);

}  // namespace kelvra::net
