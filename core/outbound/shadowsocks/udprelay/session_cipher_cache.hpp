// The ciphers of 2022 UDP sessions, cached per worker thread: a least-recently-used
// table of at most 102,400 entries keyed by (method, key, session id), each entry
// expiring 30 seconds after its last use. A session derives its subkey once per thread
// and reuses it while packets keep coming.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "core/common/error.hpp"
#include "core/crypto/aead.hpp"
#include "core/outbound/shadowsocks/method.hpp"

namespace kelvra::shadowsocks {

inline constexpr std::size_t kSessionCipherCacheCapacity = 102'400;
inline constexpr std::chrono::seconds kSessionCipherExpiry{30};

// The calling thread's cipher for the session. The cipher is for use on this thread,
// within the caller's current step (never across a wait).
Result<std::shared_ptr<crypto::Aead>> udp_session_cipher(SsMethod method, std::span<const std::uint8_t> key,
                                                         std::uint64_t session_id);

}  // namespace kelvra::shadowsocks
