// Feeds arbitrary text to what the account client reads from outside: answer
// envelopes (sealed, so the JSON reader sees the fuzzer's bytes), "enc://" links from
// the pipe, and the https and proxy addresses and no_proxy lists from settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/account/account_exchange.hpp"
#include "core/account/body_cipher.hpp"
#include "core/account/https_url.hpp"
#include "core/account/proxy_env.hpp"
#include "core/account/transfer_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra::account;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)read_envelope(text);
  if (auto envelope = read_envelope(encrypt_text(text)); envelope) (void)unusable_data(*envelope);

  for (std::string_view key : {"0123456789abcdef", "0123456789abcdefghijklmnopqrstuv", ""}) {
    auto link = transfer_link("enc://" + std::string(text), key);
    if (!link && link.error() != kLinkUndecryptable) std::abort();
  }
  if (transfer_link(text, std::nullopt) && text.starts_with("enc://")) std::abort();

  if (auto url = parse_https_url(text)) (void)url->authority();
  (void)parse_proxy_url(text);
  const ProxySettings proxies(HttpProxy{"127.0.0.1", 3128, std::nullopt}, text);
  for (std::string_view host : {"localhost", "a.example.test", "10.1.2.3", "::1"}) (void)proxies.proxy_for(host);
  return 0;
}
