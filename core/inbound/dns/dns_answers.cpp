/*
 * Builds the DNS server's own answers on one common frame, which each refusal then adjusts.
 */
#include "core/inbound/dns/dns_answers.hpp"

namespace kelvra::dns {

using dns::Message;

Message answer_frame(const Message& request) {
  Message answer;
  answer.header.id = request.header.id;
  answer.header.opcode = request.header.opcode;
  answer.header.response = true;
  answer.header.recursion_desired = true;
  answer.header.recursion_available = true;
  // A request with two questions gets only its first one back; one without any gets an empty list.
  if (const auto* q = request.first_question()) answer.questions.push_back(*q);
  return answer;
}

Message not_implemented_answer(const Message& request) {
  Message answer = answer_frame(request);
  // Without a question the frame goes out unchanged, with response code 0.
  if (!answer.questions.empty()) {
    answer.header.recursion_desired = false;
    answer.header.rcode = static_cast<std::uint8_t>(ResponseCode::NotImp);
  }
  return answer;
}

Message server_failure_answer(const Message& request) {
  Message answer = answer_frame(request);
  // Replaces the frame's fixed true, so a request with the flag at 0 gets 0 back.
  answer.header.recursion_desired = request.header.recursion_desired;
  answer.header.rcode = static_cast<std::uint8_t>(ResponseCode::ServFail);
  return answer;
}

}  // namespace kelvra::dns
