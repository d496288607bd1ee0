// Answers the local DNS server builds itself.
#pragma once

#include "core/dns/message.hpp"

namespace kelvra::dns {

// The refusal of a request the server does not serve: id and opcode copied, the
// first question copied with response code 4 (not implemented) and recursion
// desired 0; without a question, response code 0 and recursion desired 1; no
// records and no EDNS.
Message not_implemented_answer(const Message& request);

// SERVFAIL for a question that could not be answered: id, opcode, recursion
// desired and the first question copied, no records.
Message server_failure_answer(const Message& request);

// The frame of every answer of ours: id, opcode and first question copied,
// response, recursion desired and available, response code 0, no records.
Message answer_frame(const Message& request);

}  // namespace kelvra::dns
