/*
 * Keeps a keyed HMAC-SHA1 running in an OpenSSL context. Construction keys it and absorbs the two
 * optional seed pieces, update() adds data, and value() with its shortened form tag4() reads the
 * result so far. tag_for() joins both steps for one record.
 */
#include "core/outbound/shadowtls/hmac_state.hpp"

#include <algorithm>

#include <openssl/core_names.h>
#include <openssl/params.h>

namespace kelvra::shadowtls {

namespace {
EVP_MAC* hmac_algorithm() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}
}  // namespace

HmacState::HmacState(std::string_view password, std::span<const std::uint8_t> first,
                     std::span<const std::uint8_t> second)
    : ctx_(EVP_MAC_CTX_new(hmac_algorithm())) {
  // The parameter constructor takes a non-const char pointer, hence the local array; length 0
  // makes OpenSSL measure the string itself.
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  // The empty key is valid for HMAC; a non-null pointer keeps OpenSSL from refusing it.
  static const unsigned char empty = 0;
  const auto* key = password.empty() ? &empty : reinterpret_cast<const unsigned char*>(password.data());
  // Without HMAC in the crypto library every tag is zero and every check fails.
  if (ctx_ && EVP_MAC_init(ctx_.get(), key, password.size(), params) != 1) ctx_.reset();
  update(first);
  update(second);
}

// Duplicates the context, so both states share the absorbed prefix and then run on independently.
HmacState::HmacState(const HmacState& other) : ctx_(other.ctx_ ? EVP_MAC_CTX_dup(other.ctx_.get()) : nullptr) {}

HmacState& HmacState::operator=(const HmacState& other) {
  if (this != &other) ctx_.reset(other.ctx_ ? EVP_MAC_CTX_dup(other.ctx_.get()) : nullptr);
  return *this;
}

void HmacState::update(std::span<const std::uint8_t> data) {
  if (ctx_ && !data.empty()) EVP_MAC_update(ctx_.get(), data.data(), data.size());
}

std::array<std::uint8_t, 20> HmacState::value() const {
  std::array<std::uint8_t, 20> out{};
  if (!ctx_) return out;
  // EVP_MAC_final ends a context, so it runs on a duplicate and later updates can continue from
  // ctx_.
  std::unique_ptr<EVP_MAC_CTX, Free> copy(EVP_MAC_CTX_dup(ctx_.get()));
  std::size_t len = 0;
  if (copy) EVP_MAC_final(copy.get(), out.data(), &len, out.size());
  return out;
}

std::array<std::uint8_t, 4> HmacState::tag4() const {
  auto v = value();
  std::array<std::uint8_t, 4> tag;
  std::copy_n(v.begin(), 4, tag.begin());
  return tag;
}

std::array<std::uint8_t, 4> HmacState::tag_for(std::span<const std::uint8_t> payload, bool chain) {
  update(payload);
  const auto tag = tag4();
  // The tag is taken before it is absorbed, so it affects later tags but not itself.
  if (chain) update(tag);
  return tag;
}

}  // namespace kelvra::shadowtls
