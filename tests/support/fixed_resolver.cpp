/*
 * Look-ups append to one mutex-guarded list, from which both the count and the names are read.
 */
#include "tests/support/fixed_resolver.hpp"

namespace kelvra::test {

Ips ips(std::initializer_list<const char*> texts) {
  Ips out;
  // Throws on malformed text.
  for (const char* text : texts) out.push_back(boost::asio::ip::make_address(text));
  return out;
}

std::shared_ptr<FixedResolver> FixedResolver::loopback() { return std::make_shared<FixedResolver>(ips({"127.0.0.1"})); }

// The body starts only when awaited, so `host` must stay valid until then.
boost::asio::awaitable<Result<Ips>> FixedResolver::lookup_ip(std::string_view host) {
  {
    std::lock_guard lock(mutex_);
    asked_.emplace_back(host);
  }
  co_return answer_;
}

int FixedResolver::calls() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(asked_.size());
}

std::vector<std::string> FixedResolver::asked() const {
  std::lock_guard lock(mutex_);
  // A copy, usable after the lock is released.
  return asked_;
}

}  // namespace kelvra::test
