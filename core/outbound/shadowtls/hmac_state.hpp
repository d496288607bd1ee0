// The running HMAC-SHA1 state of shadow-tls: it absorbs data piece by piece, and a tag
// is taken from a finished copy so that the state itself keeps running.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <openssl/evp.h>

namespace kelvra::shadowtls {

class HmacState {
 public:
  // A state keyed with `password` that has absorbed `first`, then `second`.
  HmacState(std::string_view password, std::span<const std::uint8_t> first = {},
            std::span<const std::uint8_t> second = {});
  HmacState(const HmacState& other);
  HmacState& operator=(const HmacState& other);
  HmacState(HmacState&&) noexcept = default;
  HmacState& operator=(HmacState&&) noexcept = default;

  void update(std::span<const std::uint8_t> data);
  // The full 20-byte value of a finished copy.
  std::array<std::uint8_t, 20> value() const;
  // Its first 4 bytes.
  std::array<std::uint8_t, 4> tag4() const;
  // The tag of a record payload: absorbs `payload`, takes tag4(), and when `chain`
  // also absorbs that tag (as the data records of both directions do).
  std::array<std::uint8_t, 4> tag_for(std::span<const std::uint8_t> payload, bool chain);

 private:
  struct Free {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
  };
  std::unique_ptr<EVP_MAC_CTX, Free> ctx_;
};

}  // namespace kelvra::shadowtls
