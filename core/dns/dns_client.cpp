/*
 * Answers look-ups from a cache first and from the name servers otherwise. A host name goes from
 * lookup_ip to lookup_ip_records, which runs an A and an AAAA query together; each query checks
 * the cache, falls back to ask_servers and stores the reply. Failures travel up as Result values
 * and are not stored. The transports stand in the order of the server list, which is also the
 * order of asking.
 */
#include "core/dns/dns_client.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/common/timeout.hpp"
#include "core/dns/dns_error.hpp"

namespace kelvra::dns {

namespace {

namespace asio = boost::asio;

constexpr std::uint16_t kEdnsPayloadSize = 1232;

Message make_query(const Question& question) {
  Message query;
  query.header.id = random_query_id();
  query.header.recursion_desired = true;
  query.questions.push_back(question);
  // The OPT record belongs to the root name and carries the UDP payload size in its class field;
  // the zero ttl means EDNS version 0 with no flags set.
  query.additionals.push_back(Record{Name(), RecordType::OPT, kEdnsPayloadSize, 0, OpaqueData{}});
  return query;
}

std::string describe(const Question& q) {
  return q.name.to_text() + " type " + std::to_string(static_cast<unsigned>(q.type));
}

}  // namespace

DnsClient::DnsClient(std::vector<NameServer> servers, DnsClientOptions options, TransportSetup setup)
    : servers_(std::move(servers)), options_(options), cache_(options.cache_size) {
  for (const auto& server : servers_) transports_.push_back(make_transport(server, setup));
}

asio::awaitable<Result<Message>> DnsClient::query(Question question) {
  if (auto cached = cache_.find(question)) co_return std::move(*cached);
  auto reply = co_await ask_servers(question);
  if (reply) cache_.store(question, *reply);
  co_return reply;
}

asio::awaitable<Result<Message>> DnsClient::ask_servers(const Question& question) {
  if (transports_.empty()) co_return fail(dns_error(DnsErrorKind::NoNameServers));
  std::optional<Error> last;
  for (int round = 0; round < options_.attempts; ++round) {
    // A query that fails everywhere costs at most rounds times servers times the time-out: 2
    // rounds over 3 servers at 5000 ms take up to 30 seconds.
    for (auto& transport : transports_) {
      Message query = make_query(question);
      auto reply = co_await with_timeout(options_.timeout, transport->exchange(query), "dns query timed out");
      if (!reply) {
        last = std::move(reply.error());
        continue;
      }
      auto code = reply->response_code();
      if (code == ResponseCode::NoError || code == ResponseCode::NxDomain) co_return std::move(*reply);
      last = dns_error(DnsErrorKind::ServerFailure,
                       "response code " + std::to_string(reply->header.rcode) + " for " + describe(question));
    }
  }
  co_return fail(std::move(*last));
}

asio::awaitable<Result<std::vector<Record>>> DnsClient::lookup_ip_records(Name name) {
  using namespace asio::experimental::awaitable_operators;
  Question v4_question{name, RecordType::A, kClassIn};
  Question v6_question{name, RecordType::AAAA, kClassIn};
  auto v4_query = query(std::move(v4_question));
  auto v6_query = query(std::move(v6_question));
  // An awaitable does not run until it is awaited, so both queries start together at the co_await
  // below. The && waits for both, since a failed Result is a value and not an exception that would
  // cancel the other.
  auto queries = std::move(v4_query) && std::move(v6_query);
  auto both = co_await std::move(queries);
  auto& v4 = std::get<0>(both);
  auto& v6 = std::get<1>(both);
  if (!v4 && !v6) co_return fail(std::move(v4.error()));
  std::vector<Record> records;
  // Stays true only while no successful reply says otherwise: NXDOMAIN for A with a failed AAAA
  // query still counts as no such name, while an empty NOERROR reply gives an empty list and no
  // error.
  bool nxdomain = true;
  for (auto* reply : {&v4, &v6}) {
    if (!*reply) continue;
    if ((*reply)->response_code() != ResponseCode::NxDomain) nxdomain = false;
    for (auto& r : (*reply)->answers) records.push_back(std::move(r));
  }
  if (nxdomain) co_return fail(dns_error(DnsErrorKind::NoRecords, name.to_text() + " (no such name)"));
  co_return records;
}

// The text behind host is read again after the look-up has suspended, so it must outlive the whole
// operation. An address literal is returned without a query.
asio::awaitable<Result<std::vector<asio::ip::address>>> DnsClient::lookup_ip(std::string_view host) {
  boost::system::error_code ec;
  auto literal = asio::ip::make_address(std::string(host), ec);
  if (!ec) co_return std::vector<asio::ip::address>{literal};
  auto name = Name::parse(host);
  if (!name) co_return fail(std::move(name.error()));
  auto records = co_await lookup_ip_records(std::move(*name));
  if (!records) co_return fail(std::move(records.error()));
  auto ips = collect_lookup_ips(*records);
  if (ips.empty()) co_return fail(dns_error(DnsErrorKind::NoRecords, std::string(host)));
  co_return ips;
}

std::vector<asio::ip::address> collect_lookup_ips(const std::vector<Record>& records) {
  std::vector<asio::ip::address> ips;
  ips.reserve(4);
  for (const auto& r : records) {
    if (const auto* v4 = std::get_if<std::array<std::uint8_t, 4>>(&r.data); v4 && r.type == RecordType::A)
      ips.emplace_back(asio::ip::address_v4(*v4));
    else if (const auto* v6 = std::get_if<std::array<std::uint8_t, 16>>(&r.data); v6 && r.type == RecordType::AAAA)
      ips.emplace_back(asio::ip::address_v6(*v6));
  }
  return ips;
}

}  // namespace kelvra::dns
