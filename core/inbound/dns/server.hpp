// The local DNS server: DNS messages over UDP, and over TCP with a 2-byte
// big-endian length before each message, each answered by answer_dns_request.
#pragma once

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/error.hpp"
#include "core/inbound/dns/question_limit.hpp"
#include "core/inbound/dns/resolver.hpp"
#include "core/net/tcp_listener.hpp"

namespace kelvra::dns {

struct DnsServer {
  std::shared_ptr<boost::asio::ip::udp::socket> udp;  // present when the inbound serves UDP
  std::optional<net::TcpListener> tcp;                // present when it serves TCP
  std::shared_ptr<const DnsResolver> resolver;
  // Questions answered at once; each further one gets SERVFAIL at once (see QuestionLimit).
  std::size_t max_questions_in_flight = kMaxDnsQuestionsInFlight;
};

// Runs the server's loops until the task is cancelled. UDP messages are taken in
// batches; those answered at once (see answer_at_once) go back in batches too, the
// others are answered concurrently, each by its own task on the server's executor
// (which owns the socket); each TCP connection is a task of its own that answers its
// messages in order; accepted connections get the listener's options. At most
// `max_questions_in_flight` questions (UDP and TCP together) are worked on at once: the
// others are answered at once with SERVFAIL. A datagram or frame that does not decode, or that is itself
// a response, is dropped (a TCP connection is then closed): answering responses
// would let two servers, or a server and its own address, bounce messages
// forever. Every query that decodes is answered.
boost::asio::awaitable<Status> run_dns_server(DnsServer server);

}  // namespace kelvra::dns
