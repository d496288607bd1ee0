// The fake-address answer written straight from a query in wire form.
//
// The query a stub resolver usually sends a fake_dns server (one question of a type with a
// fake answer, uncompressed, recursion desired, no records but an EDNS one) is answered
// without being decoded into a message: its header and question are copied, the header's
// flags set and the fake record appended, byte for byte what the general path writes for
// it. Every other query is left to the general path.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/inbound/dns/dns_routing.hpp"

namespace kelvra::dns {

// True when `query` has that form and `out` now holds its answer. False when it has
// another form, or when no fake address can be had (the general path answers SERVFAIL).
bool write_fake_answer_in_place(FakeAddresses& fake, std::span<const std::uint8_t> query,
                                std::vector<std::uint8_t>& out);

}  // namespace kelvra::dns
