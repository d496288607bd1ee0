// The client stream of the shadowsocks 2022 edition (methods 38 to 41) over an inner
// stream (plain TCP, HTTP obfuscation or shadow-tls).
//
// The destination address does not leave at once: the first write sends it, a 2-byte
// padding length, the padding (0 to 900 zero bytes before an empty payload) and the
// caller's payload as the request header. Reads check the server's response header and,
// from the first data chunk on, that it echoes our salt. A response header split over
// several reads of the inner stream is put together; the server ending the stream before
// any of its bytes is a clean end, inside it an error.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/common/address.hpp"
#include "core/common/stream.hpp"
#include "core/outbound/shadowsocks/ss2022_keys.hpp"

namespace kelvra {

// The relay buffer of 2022 streams: one whole chunk payload and its tag.
inline constexpr std::size_t kSs2022RelayBufferSize = kSs2022MaxChunk + 16;

// Never fails: a key of the wrong length makes the first read or write fail with the
// key's error instead.
StreamPtr make_ss2022_client_stream(StreamPtr inner, SsMethod method,
                                    std::span<const std::uint8_t> key, IdentityKeySpan identity_keys,
                                    Address destination, UnixClock clock = system_unix_time);

}  // namespace kelvra
