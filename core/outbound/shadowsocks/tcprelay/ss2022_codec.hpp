// The 2022 edition (methods 38 to 41) as the writer and reader of the shadowsocks client
// stream.
//
// The first write sends the destination, a 2-byte padding length, the padding (0 to 900
// zero bytes before an empty payload) and the payload as the request header. The reader
// checks the server's response header and, at the first data chunk, that it echoes our
// salt. A response header that arrives split over several reads is put together; the
// server ending the stream before any of it is a clean end, inside it an error.
#pragma once

#include <cstdint>
#include <vector>

#include "core/outbound/shadowsocks/ss2022_keys.hpp"
#include "core/outbound/shadowsocks/tcprelay/ss_client_stream.hpp"

namespace kelvra::shadowsocks {

// `local_salt` is the fresh local salt of the method's length. Fails when the key or an
// identity key has the wrong length for the method.
Result<Codecs> make_ss2022_codecs(const outbound::SsServerConfig& config, std::vector<std::uint8_t> local_salt,
                                  UnixClock clock = system_unix_time);

}  // namespace kelvra::shadowsocks
