/*
 * Chooses how a request is answered, then carries that out by one of two routes. `way_of` makes
 * the choice without waiting; `resolve_dns_request` follows it as a coroutine that may wait for
 * name servers, while `answer_at_once` follows it only as far as ready data allows. Both routes
 * build their answers with `direct_answer` and `fake_answer`, so the two agree. Failures travel as
 * errors until `answer_dns_request` or `answer_at_once` turns them into a server failure answer.
 */
#include "core/inbound/dns/resolver.hpp"

#include "core/dns/dns_error.hpp"
#include "core/inbound/dns/dns_answers.hpp"

namespace kelvra::dns {

namespace asio = boost::asio;
using dns::Message;
using dns::Question;
using dns::RecordType;

Error make_error(LocalDnsErrorKind kind) {
  switch (kind) {
    case LocalDnsErrorKind::NoQuery: return Error(kind, "local dns,request msg not contain query");
    case LocalDnsErrorKind::UnsupportedStrategy: return Error(kind, "local dns config ,not support stratagy");
  }
  return Error(kind, "local dns error");
}

bool fake_answer_is_empty(RecordType type) {
  return type == RecordType::AAAA || type == RecordType::HTTPS || type == RecordType::SVCB;
}

bool has_fake_answer(RecordType type) { return type == RecordType::A || fake_answer_is_empty(type); }

namespace {

// The test for an empty question list also guards the `questions.front()` calls that follow
// `way_of`, so it must stay ahead of them.
bool is_refused(const Message& request) {
  return !request.header.recursion_desired || request.header.opcode != 0 || request.header.response ||
         request.questions.empty();
}

// "china_dns" without a name rule: the first address that the rules or GeoIP
// send direct, or refuse, decides; otherwise the name gets a fake answer.
asio::awaitable<Result<Message>> answer_by_addresses(const DnsResolver& resolver, const Message& request) {
  // The lookup goes by name alone, so a question of another type, such as HTTPS, is decided by the
  // name's addresses too.
  auto records = co_await resolver.direct->lookup_ip_records(request.questions.front().name);
  // A name the direct servers cannot resolve gets their own answer (NXDOMAIN, or SERVFAIL).
  if (!records) co_return co_await answer_direct(resolver, request);
  for (const auto& ip : collect_lookup_ips(*records)) {
    // A proxy verdict or none leaves the matter open and the loop goes on. Verdicts of Proxy,
    // Direct, Reject in that order give a direct answer, because Direct is met before Reject.
    // Without routing no address decides.
    auto verdict = resolver.routing ? resolver.routing->address_verdict(ip) : std::nullopt;
    if (verdict == rules::RulePolicy::Direct) co_return co_await answer_direct(resolver, request);
    if (verdict == rules::RulePolicy::Reject) co_return not_implemented_answer(request);
  }
  co_return co_await answer_with_fake_ip(resolver, request);
}

// The direct name servers' reply to the request's first question as our answer.
Message direct_answer(const Message& request, Message reply) {
  // Only the rcode and the records picked below come from the reply; its other header flags and
  // its additional records are left behind.
  Message answer = answer_frame(request);
  answer.header.rcode = reply.header.rcode;
  answer.answers = std::move(reply.answers);
  // A negative answer keeps its SOA so that the client can cache it.
  if (answer.answers.empty()) {
    for (auto& record : reply.authorities)
      if (record.type == RecordType::SOA) answer.authorities.push_back(std::move(record));
  }
  return answer;
}

// The fake answer to a question of a type that has one (see has_fake_answer).
Result<Message> fake_answer(const DnsResolver& resolver, const Message& request) {
  const Question& question = request.questions.front();
  Message answer = answer_frame(request);
  // `write_fake_answer_in_place` echoes the same flag as bit 0x10 of the header's fourth byte; the
  // two must stay alike.
  answer.header.checking_disabled = request.header.checking_disabled;
  // Returns before the pool is touched, so an AAAA question succeeds even without a pool and binds
  // no address.
  if (fake_answer_is_empty(question.type)) return answer;
  if (!resolver.fake) return fail(io_other("no fake address pool"));
  // Nothing here suspends, so no other coroutine on this thread can overwrite the key while it is
  // in use.
  thread_local std::string key;  // kept by the thread: no allocation per question
  question.name.key_into(key);
  auto ip = resolver.fake->address_for(key);
  if (!ip) return fail(std::move(ip.error()));
  if (ip->is_v4()) answer.answers.push_back(make_a_record(question.name, kFakeAnswerTtl, ip->to_v4().to_bytes()));
  else answer.answers.push_back(make_aaaa_record(question.name, kFakeAnswerTtl, ip->to_v6().to_bytes()));
  return answer;
}

// How a request is answered, decided without waiting.
enum class Way : std::uint8_t { Refuse, Direct, FakeIp, Proxy, ByAddresses };

// Refusal is tested first and so holds under every strategy. `FakeDns`, `Direct` and `Proxy` then
// settle the way without looking at the rules; only `Auto` and `ChinaDns` go on to match the name.
Way way_of(const DnsResolver& resolver, const Message& request) {
  if (is_refused(request)) return Way::Refuse;
  switch (resolver.strategy) {
    case DnsStrategy::FakeDns: return Way::FakeIp;
    case DnsStrategy::Direct: return Way::Direct;
    case DnsStrategy::Proxy: return Way::Proxy;
    case DnsStrategy::Auto:
    case DnsStrategy::ChinaDns: break;
  }
  thread_local std::string name;  // kept by the thread: no allocation per question
  request.questions.front().name.key_into(name);
  auto policy = resolver.routing ? resolver.routing->match_name(name) : std::nullopt;
  if (policy == rules::RulePolicy::Reject) return Way::Refuse;
  if (policy == rules::RulePolicy::Direct) return Way::Direct;
  // For a name no rule matches, `Auto` goes direct while `ChinaDns` looks at the addresses; for a
  // proxy rule, `Auto` asks the upstream while `ChinaDns` gives a fake address.
  if (resolver.strategy == DnsStrategy::Auto) return policy == rules::RulePolicy::Proxy ? Way::Proxy : Way::Direct;
  return policy == rules::RulePolicy::Proxy ? Way::FakeIp : Way::ByAddresses;
}

}  // namespace

asio::awaitable<Result<Message>> resolve_dns_request(const DnsResolver& resolver, Message request) {
  switch (way_of(resolver, request)) {
    case Way::Refuse: co_return not_implemented_answer(request);
    case Way::Direct: co_return co_await answer_direct(resolver, request);
    case Way::FakeIp: co_return co_await answer_with_fake_ip(resolver, request);
    case Way::Proxy: co_return co_await query_upstream_via_proxy(resolver, std::move(request));
    case Way::ByAddresses: break;
  }
  co_return co_await answer_by_addresses(resolver, request);
}

asio::awaitable<Message> answer_dns_request(const DnsResolver& resolver, Message request) {
  // Built before the request is moved into the next call, since a failure afterwards would have no
  // request left to answer from.
  Message failure = server_failure_answer(request);
  auto answer = co_await resolve_dns_request(resolver, std::move(request));
  if (!answer) co_return failure;
  co_return std::move(*answer);
}

// `request` is read again after the wait, so the caller must keep it alive until this coroutine
// ends; `resolve_dns_request` does so by holding it in its own frame.
asio::awaitable<Result<Message>> answer_direct(const DnsResolver& resolver, const Message& request) {
  const auto* question = request.first_question();
  if (question == nullptr) co_return fail(make_error(LocalDnsErrorKind::NoQuery));
  auto reply = co_await resolver.direct->query(*question);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return direct_answer(request, std::move(*reply));
}

asio::awaitable<Result<Message>> answer_with_fake_ip(const DnsResolver& resolver, const Message& request) {
  const auto* question = request.first_question();
  if (question == nullptr) co_return fail(make_error(LocalDnsErrorKind::NoQuery));
  // A TXT question, for example, goes to the direct servers even when its name is meant to get a
  // fake address.
  if (!has_fake_answer(question->type)) co_return co_await answer_direct(resolver, request);
  co_return fake_answer(resolver, request);
}

std::optional<Message> answer_at_once(const DnsResolver& resolver, const Message& request) {
  const Way way = way_of(resolver, request);
  if (way == Way::Refuse) return not_implemented_answer(request);
  // The other two ways always involve a lookup or the upstream, so the caller has to run the
  // coroutine for them.
  if (way != Way::Direct && way != Way::FakeIp) return std::nullopt;
  const Question& question = request.questions.front();
  if (way == Way::FakeIp && has_fake_answer(question.type)) {
    auto answer = fake_answer(resolver, request);
    if (!answer) return server_failure_answer(request);
    return std::move(*answer);
  }
  // Types without a fake answer come from the direct name servers, as direct answers do.
  auto reply = resolver.direct->cached(question);
  // On a cache miss the caller starts over with `answer_dns_request`, which chooses the way again.
  if (!reply) return std::nullopt;
  return direct_answer(request, std::move(*reply));
}

asio::awaitable<Result<Message>> query_upstream_via_proxy(const DnsResolver& resolver, Message request) {
  if (!resolver.upstream) co_return fail(io_other("no proxy dns upstream"));
  // The upstream gets the whole request, not just its first question, and its reply is returned
  // without passing through `direct_answer`.
  co_return co_await resolver.upstream->query(std::move(request));
}

}  // namespace kelvra::dns
