#include "core/inbound/dns/resolver.hpp"

#include "core/dns/dns_error.hpp"
#include "core/inbound/dns/dns_answers.hpp"

namespace kelvra {

namespace asio = boost::asio;
using dns::Message;
using dns::RecordType;

Error make_error(LocalDnsErrorKind kind) {
  switch (kind) {
    case LocalDnsErrorKind::NoQuery: return Error(kind, "local dns,request msg not contain query");
    case LocalDnsErrorKind::UnsupportedStrategy: return Error(kind, "local dns config ,not support stratagy");
  }
  return Error(kind, "local dns error");
}

namespace {

bool is_refused(const Message& request) {
  return !request.header.recursion_desired || request.header.opcode != 0 || request.header.response ||
         request.questions.empty();
}

// Types whose fake answer is NOERROR with no records: an address of our pool
// exists for IPv4 only, and the service-binding types would carry real hints.
bool fake_answer_is_empty(RecordType type) {
  return type == RecordType::AAAA || type == RecordType::HTTPS || type == RecordType::SVCB;
}

// "china_dns" without a name rule: the first address that the rules or GeoIP
// send direct, or refuse, decides; otherwise the name gets a fake answer.
asio::awaitable<Result<Message>> answer_by_addresses(const DnsResolver& resolver, const Message& request) {
  auto records = co_await resolver.direct->lookup_ip_records(request.questions.front().name);
  // A name the direct servers cannot resolve gets their own answer (NXDOMAIN, or SERVFAIL).
  if (!records) co_return co_await answer_direct(resolver, request);
  for (const auto& ip : dns::collect_lookup_ips(*records)) {
    auto verdict = resolver.routing ? resolver.routing->address_verdict(ip) : std::nullopt;
    if (verdict == RulePolicy::Direct) co_return co_await answer_direct(resolver, request);
    if (verdict == RulePolicy::Reject) co_return not_implemented_answer(request);
  }
  co_return co_await answer_with_fake_ip(resolver, request);
}

}  // namespace

asio::awaitable<Result<Message>> resolve_dns_request(const DnsResolver& resolver, Message request) {
  if (is_refused(request)) co_return not_implemented_answer(request);
  switch (resolver.strategy) {
    case DnsStrategy::FakeDns: co_return co_await answer_with_fake_ip(resolver, request);
    case DnsStrategy::Direct: co_return co_await answer_direct(resolver, request);
    case DnsStrategy::Proxy: co_return co_await query_upstream_via_proxy(resolver, std::move(request));
    case DnsStrategy::Auto:
    case DnsStrategy::ChinaDns: break;
  }
  std::string name = request.questions.front().name.to_key();
  auto policy = resolver.routing ? resolver.routing->match_name(name) : std::nullopt;
  if (policy == RulePolicy::Reject) co_return not_implemented_answer(request);
  if (policy == RulePolicy::Direct) co_return co_await answer_direct(resolver, request);
  if (resolver.strategy == DnsStrategy::Auto) {
    if (policy == RulePolicy::Proxy) co_return co_await query_upstream_via_proxy(resolver, std::move(request));
    co_return co_await answer_direct(resolver, request);
  }
  if (policy == RulePolicy::Proxy) co_return co_await answer_with_fake_ip(resolver, request);
  co_return co_await answer_by_addresses(resolver, request);
}

asio::awaitable<Message> answer_dns_request(const DnsResolver& resolver, Message request) {
  Message copy = request;
  auto answer = co_await resolve_dns_request(resolver, std::move(copy));
  if (!answer) co_return server_failure_answer(request);
  co_return std::move(*answer);
}

asio::awaitable<Result<Message>> answer_direct(const DnsResolver& resolver, const Message& request) {
  const auto* question = request.first_question();
  if (question == nullptr) co_return fail(make_error(LocalDnsErrorKind::NoQuery));
  auto reply = co_await resolver.direct->query(*question);
  if (!reply) co_return fail(std::move(reply.error()));
  Message answer = answer_frame(request);
  answer.header.rcode = reply->header.rcode;
  answer.answers = std::move(reply->answers);
  // A negative answer keeps its SOA so that the client can cache it.
  if (answer.answers.empty()) {
    for (auto& record : reply->authorities)
      if (record.type == RecordType::SOA) answer.authorities.push_back(std::move(record));
  }
  co_return answer;
}

asio::awaitable<Result<Message>> answer_with_fake_ip(const DnsResolver& resolver, const Message& request) {
  const auto* question = request.first_question();
  if (question == nullptr) co_return fail(make_error(LocalDnsErrorKind::NoQuery));
  if (question->type != RecordType::A && !fake_answer_is_empty(question->type))
    co_return co_await answer_direct(resolver, request);
  Message answer = answer_frame(request);
  answer.header.checking_disabled = request.header.checking_disabled;
  if (fake_answer_is_empty(question->type)) co_return answer;
  if (!resolver.fake) co_return fail(io_other("no fake address pool"));
  auto ip = resolver.fake->address_for(question->name.to_key());
  if (!ip) co_return fail(std::move(ip.error()));
  if (ip->is_v4())
    answer.answers.push_back(dns::make_a_record(question->name, kFakeAnswerTtl, ip->to_v4().to_bytes()));
  else
    answer.answers.push_back(dns::make_aaaa_record(question->name, kFakeAnswerTtl, ip->to_v6().to_bytes()));
  co_return answer;
}

asio::awaitable<Result<Message>> query_upstream_via_proxy(const DnsResolver& resolver, Message request) {
  if (!resolver.upstream) co_return fail(io_other("no proxy dns upstream"));
  co_return co_await resolver.upstream->query(std::move(request));
}

}  // namespace kelvra
