// Feeds arbitrary datagrams to the shadowsocks UDP decoder of every method and to the
// SOCKS5 UDP header reader. The first byte picks the method and whether the rest is a
// raw datagram or a plaintext that is sealed first, so that the field parsing behind
// the authentication of the AEAD and 2022 editions is reached too.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/common/address.hpp"
#include "core/common/stream.hpp"
#include "core/crypto/aead.hpp"
#include "core/crypto/kdf.hpp"
#include "core/outbound/shadowsocks/method.hpp"
#include "core/outbound/shadowsocks/ss2022_keys.hpp"
#include "core/outbound/shadowsocks/udprelay/udp_packet.hpp"

namespace {

using namespace kelvra;

constexpr std::uint64_t kNow = 1'700'000'000;

std::vector<std::uint8_t> key_for(shadowsocks::SsMethod m) {
  std::vector<std::uint8_t> key(shadowsocks::method_info(m).key_size);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = std::uint8_t(i * 13 + 1);
  return key;
}

// Seals `plain` the way a server would, with fixed prefixes.
std::vector<std::uint8_t> seal_reply(shadowsocks::SsMethod m, const std::vector<std::uint8_t>& key,
                                     const std::uint8_t* plain, std::size_t size) {
  const auto& info = shadowsocks::method_info(m);
  std::vector<std::uint8_t> out;
  std::unique_ptr<crypto::Aead> aead;
  std::vector<std::uint8_t> nonce;
  if (info.family == shadowsocks::SsMethodFamily::Aead) {
    out.assign(info.iv_size, 0x42);
    std::vector<std::uint8_t> subkey(info.key_size);
    static constexpr std::uint8_t kInfo[] = {'s', 's', '-', 's', 'u', 'b', 'k', 'e', 'y'};
    crypto::hkdf_sha1(key, out, kInfo, subkey);
    aead = std::move(*crypto::make_aead(std::get<crypto::AeadAlgorithm>(info.cipher), subkey));
    nonce.assign(12, 0);
  } else if (m == shadowsocks::SsMethod::Blake3ChaCha20Poly1305 || m == shadowsocks::SsMethod::Blake3ChaCha8Poly1305) {
    out.assign(24, 0x24);
    aead = std::move(*shadowsocks::ss2022_udp_session_cipher(m, key, 0));
    nonce = out;
  } else {
    return {};  // the AES editions need a matching header; raw input covers them
  }
  const std::size_t at = out.size();
  out.insert(out.end(), plain, plain + size);
  // A 2022 reply's timestamp must be current to reach the fields behind it.
  if (info.family == shadowsocks::SsMethodFamily::Aead2022 && size >= 25)
    for (std::size_t i = 0; i < 8; ++i) out[at + 17 + i] = std::uint8_t(kNow >> (56 - 8 * i));
  out.resize(out.size() + 16);
  aead->seal(nonce, {}, std::span(out).subspan(at, size), std::span(out).subspan(at + size).first<16>());
  return out;
}

void decode(shadowsocks::SsMethod m, const std::vector<std::uint8_t>& key, const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so any read past the datagram is caught.
  auto packet = std::make_unique<std::uint8_t[]>(size ? size : 1);
  if (size) std::memcpy(packet.get(), data, size);
  auto decoded = shadowsocks::decrypt_udp_packet(m, key, {packet.get(), size}, kNow);
  if (decoded && decoded->payload_length > size) __builtin_trap();
}

void socks5_header(const std::uint8_t* data, std::size_t size) {
  auto copy = std::make_unique<std::uint8_t[]>(size ? size : 1);
  if (size) std::memcpy(copy.get(), data, size);
  boost::asio::io_context ctx;
  boost::asio::co_spawn(
      ctx,
      [&]() -> boost::asio::awaitable<void> {
        MemoryStream stream(ctx.get_executor(), {copy.get(), size});
        (void)co_await read_udp_request_header(stream);
      },
      boost::asio::detached);
  ctx.run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto method = shadowsocks::SsMethod(data[0] % shadowsocks::kMethodCount);
  const bool sealed = data[0] & 0x80;
  const auto key = key_for(method);
  ++data;
  --size;
  if (sealed) {
    const auto packet = seal_reply(method, key, data, size);
    if (!packet.empty()) decode(method, key, packet.data(), packet.size());
  } else {
    decode(method, key, data, size);
  }
  socks5_header(data, size);
  return 0;
}
