/*
 * Both public lookups run through resolve_with and differ only in the resolver and the word used
 * in error texts. A host that is already an IP address is answered before the resolver pointer is
 * checked, so it succeeds even with none set. A resolver's answer is passed on unchanged, an empty
 * list included.
 */
#include "core/net/dns_context.hpp"

#include <string>

namespace kelvra::net {

namespace {

boost::asio::awaitable<Result<std::vector<boost::asio::ip::address>>> resolve_with(HostResolver* resolver,
                                                                                   std::string_view which,
                                                                                   std::string_view host) {
  auto failed = [&](std::string_view cause) {
    std::string text = "[DNS] ";
    text.append(which).append(" resolve ").append(host).append(" failed,err:").append(cause);
    return fail(io_other(std::move(text)));
  };
  boost::system::error_code ec;
  // The error_code overload does not throw: for an ordinary name `ec` is set, and that is the
  // normal way on to the resolver.
  auto literal = boost::asio::ip::make_address(std::string(host), ec);
  if (!ec) co_return std::vector<boost::asio::ip::address>{literal};
  if (resolver == nullptr) {
    std::string text = "[DNS] ";
    text.append(which).append(" resolve call ,but not set ").append(which).append(" resolve");
    co_return fail(io_other(std::move(text)));
  }
  auto answer = co_await resolver->lookup_ip(host);
  if (!answer) co_return failed(answer.error().text());
  co_return std::move(*answer);
}

}  // namespace

boost::asio::awaitable<Result<std::vector<boost::asio::ip::address>>> secure_resolve(const DnsContext& dns,
                                                                                     std::string_view host) {
  // The pointer is only borrowed, so `dns` must keep its resolver until the lookup ends.
  co_return co_await resolve_with(dns.secure.get(), "secure", host);
}

boost::asio::awaitable<Result<std::vector<boost::asio::ip::address>>> bare_resolve(const DnsContext& dns,
                                                                                   std::string_view host) {
  co_return co_await resolve_with(dns.bare.get(), "bare", host);
}

}  // namespace kelvra::net
