// A resolver for tests: every name gets one fixed answer (addresses or a failure). It
// counts the look-ups and remembers the names asked, under a lock: look-ups may come from
// worker threads.
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/common/error.hpp"
#include "core/net/dns_context.hpp"

namespace kelvra::test {

using Ips = std::vector<boost::asio::ip::address>;

// The addresses written in `texts`.
Ips ips(std::initializer_list<const char*> texts);

class FixedResolver final : public net::HostResolver {
 public:
  explicit FixedResolver(Result<Ips> answer) : answer_(std::move(answer)) {}
  // Answers every name with 127.0.0.1.
  static std::shared_ptr<FixedResolver> loopback();

  boost::asio::awaitable<Result<Ips>> lookup_ip(std::string_view host) override;

  int calls() const;
  std::vector<std::string> asked() const;

 private:
  const Result<Ips> answer_;
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
};

}  // namespace kelvra::test
