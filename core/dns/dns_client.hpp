// A caching DNS client over a list of name servers.
//
// A query tries each name server in turn, for a number of rounds, each exchange
// bounded by the query time-out. A NOERROR or NXDOMAIN reply ends the query;
// a failure code, a transport failure or a time-out moves on to the next server.
// Each exchange gets a fresh id from the cryptographic generator.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "core/dns/answer_cache.hpp"
#include "core/dns/message.hpp"
#include "core/dns/name_server.hpp"
#include "core/dns/transport.hpp"
#include "core/net/dns_context.hpp"

namespace kelvra::dns {

struct DnsClientOptions {
  std::chrono::milliseconds timeout{5000};
  int attempts = 2;
  std::size_t cache_size = 64;
};

class DnsClient final : public net::HostResolver {
 public:
  DnsClient(std::vector<NameServer> servers, DnsClientOptions options, TransportSetup setup);

  [[nodiscard]] const std::vector<NameServer>& name_servers() const noexcept { return servers_; }

  // The reply to one question (recursion desired), from the cache when it holds
  // one. NXDOMAIN and NODATA replies are results, not errors.
  boost::asio::awaitable<Result<Message>> query(Question question);
  // The cache's reply to `question`, without asking any name server.
  std::optional<Message> cached(const Question& question) { return cache_.find(question); }

  // The A and AAAA records of `name`, asked in parallel: the records of the A
  // reply's answer section, then those of the AAAA reply (CNAMEs included).
  // Fails only when both queries fail.
  boost::asio::awaitable<Result<std::vector<Record>>> lookup_ip_records(Name name);

  // HostResolver: the addresses of lookup_ip_records; no address is an error.
  boost::asio::awaitable<Result<std::vector<boost::asio::ip::address>>> lookup_ip(std::string_view host) override;

 private:
  boost::asio::awaitable<Result<Message>> ask_servers(const Question& question);

  std::vector<NameServer> servers_;
  std::vector<std::unique_ptr<Transport>> transports_;
  DnsClientOptions options_;
  AnswerCache cache_;
};

// Every IPv4 and IPv6 address of the A and AAAA records, in order.
std::vector<boost::asio::ip::address> collect_lookup_ips(const std::vector<Record>& records);

}  // namespace kelvra::dns
