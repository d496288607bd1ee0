/*
 * Picks the transport for a name server's protocol and holds two helpers for matching replies to
 * queries: one draws the query id, the other checks that a reply carries it back with the same
 * questions.
 */
#include "core/dns/transport.hpp"

#include <random>

#include <openssl/rand.h>

namespace kelvra::dns {

std::unique_ptr<Transport> make_transport(const NameServer& server, const TransportSetup& setup) {
  switch (server.protocol) {
    case Protocol::Udp: return make_udp_transport({server.address, server.port}, setup);
    case Protocol::Tls: return make_tls_transport({server.address, server.port}, server.tls_name, setup);
    case Protocol::Https: return make_https_transport({server.address, server.port}, server.tls_name, setup);
  }
  return nullptr;
}

bool is_reply_to(const Message& query, const Message& reply) {
  if (!reply.header.response || reply.header.id != query.header.id || reply.header.opcode != query.header.opcode)
    return false;
  if (reply.questions.size() != query.questions.size()) return false;
  // The sizes are equal here, so one index is valid in both lists; questions must match in the
  // same order.
  for (std::size_t i = 0; i < query.questions.size(); ++i)
    if (!query.questions[i].matches(reply.questions[i])) return false;
  return true;
}

std::uint16_t random_query_id() {
  std::uint8_t bytes[2];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // The kernel's generator stands in when the library's cannot serve.
    std::random_device kernel;
    return static_cast<std::uint16_t>(kernel());
  }
  // The first byte becomes the high one: 0x12 and 0x34 give 0x1234.
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace kelvra::dns
