// The local DNS server's request handler: refuses what it does not serve, then
// answers by strategy.
//
// Answers always match the question's type: A questions may get fake A records;
// AAAA, HTTPS and SVCB questions that would get a fake answer get NOERROR with
// no records; other types, and direct answers, go to the direct name servers
// for the type asked. A failed lookup is answered, never dropped: the direct
// server's NXDOMAIN or NODATA is relayed with its SOA, and anything else that
// fails gets SERVFAIL (see answer_dns_request).
#pragma once

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/dns/dns_client.hpp"
#include "core/dns/message.hpp"
#include "core/inbound/dns/dns_routing.hpp"
#include "core/inbound/dns/dns_strategy.hpp"
#include "core/inbound/dns/upstream.hpp"

namespace kelvra::dns {

enum class LocalDnsErrorKind : std::uint8_t {
  NoQuery,              // "local dns,request msg not contain query"
  UnsupportedStrategy,  // "local dns config ,not support stratagy"
};
Error make_error(LocalDnsErrorKind kind);

// TTL of fake answers: short, so clients soon ask again.
inline constexpr std::uint32_t kFakeAnswerTtl = 20;

// Question types with a fake answer: A gets a fake address; AAAA, HTTPS and SVCB get
// NOERROR with no records (an address of our pool exists for IPv4 only, and the
// service-binding types would carry real hints).
bool has_fake_answer(RecordType type);
bool fake_answer_is_empty(RecordType type);

struct DnsResolver {
  DnsStrategy strategy = DnsStrategy::FakeDns;
  std::shared_ptr<DnsClient> direct;       // never null
  std::shared_ptr<const Routing> routing;  // null: no rule decides anything
  std::shared_ptr<FakeAddresses> fake;     // needed by fake_dns and china_dns
  std::shared_ptr<Upstream> upstream;      // needed by proxy and auto
};

// The answer to one request, or the failure that leaves it unanswered.
boost::asio::awaitable<Result<Message>> resolve_dns_request(const DnsResolver& resolver, Message request);
// resolve_dns_request with failures turned into SERVFAIL: every request that
// decodes gets an answer.
boost::asio::awaitable<Message> answer_dns_request(const DnsResolver& resolver, Message request);

// The answer when it needs no waiting: a refusal, a fake-address answer (SERVFAIL when
// none can be had), or a direct answer the direct name servers' cache holds; the same
// answer answer_dns_request gives. Nothing when a name server must be asked.
std::optional<Message> answer_at_once(const DnsResolver& resolver, const Message& request);

// The direct name servers' answer to the first question, for the type asked.
boost::asio::awaitable<Result<Message>> answer_direct(const DnsResolver& resolver, const Message& request);
// A fake address for the first question's name, by type (see above).
boost::asio::awaitable<Result<Message>> answer_with_fake_ip(const DnsResolver& resolver, const Message& request);
// The proxy DNS server's reply through the focus outbound.
boost::asio::awaitable<Result<Message>> query_upstream_via_proxy(const DnsResolver& resolver, Message request);

}  // namespace kelvra::dns
